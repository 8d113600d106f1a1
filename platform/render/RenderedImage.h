#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

typedef struct _cairo_surface cairo_surface_t;

// One pixel as stored in a picture file: straight (not premultiplied) 8-bit channels.
struct Pixel {
    uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    bool operator==(const Pixel&) const = default;
};

// A 32-bit picture in memory, the target of the renderer and what snapshot
// files are read into. Owns its cairo surface.
class RenderedImage {
public:
    // A transparent picture of the size in pixels.
    RenderedImage(int width, int height);
    ~RenderedImage();
    RenderedImage(RenderedImage&& other) noexcept;
    RenderedImage& operator=(RenderedImage&& other) noexcept;
    RenderedImage(const RenderedImage&) = delete;
    RenderedImage& operator=(const RenderedImage&) = delete;

    // A PNG file, or none when it cannot be read.
    static std::optional<RenderedImage> readPNG(const std::filesystem::path& file);
    // Writes a PNG file, making its folder; false when that fails.
    bool writePNG(const std::filesystem::path& file) const;

    int width() const { return width_; }
    int height() const { return height_; }
    // Outside the picture: a transparent pixel.
    Pixel pixel(int x, int y) const;

    cairo_surface_t* surface() const { return surface_; }

private:
    explicit RenderedImage(cairo_surface_t* surface);

    cairo_surface_t* surface_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};
