/*
 * Implements RenderedImage, a move-only owner of a cairo ARGB32 image surface with its width and
 * height cached. The size constructor clamps each side to at least one pixel and delegates to the
 * private surface constructor. Moves hand the surface over and null it in the source, so only one
 * object destroys it. readPNG converts any loaded PNG to ARGB32, writePNG flushes and encodes, and
 * pixel reads one pixel back as straight colour.
 */
#include "render/RenderedImage.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include <cairo.h>

RenderedImage::RenderedImage(int width, int height)
    : RenderedImage(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1))) {}

RenderedImage::RenderedImage(cairo_surface_t* surface) : surface_(surface) {
    width_ = cairo_image_surface_get_width(surface_);
    height_ = cairo_image_surface_get_height(surface_);
}

RenderedImage::~RenderedImage() {
    if (surface_) cairo_surface_destroy(surface_);
}

RenderedImage::RenderedImage(RenderedImage&& other) noexcept
    : surface_(std::exchange(other.surface_, nullptr)), width_(other.width_), height_(other.height_) {}

RenderedImage& RenderedImage::operator=(RenderedImage&& other) noexcept {
    if (this != &other) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = std::exchange(other.surface_, nullptr);
        width_ = other.width_;
        height_ = other.height_;
    }
    return *this;
}

std::optional<RenderedImage> RenderedImage::readPNG(const std::filesystem::path& file) {
    cairo_surface_t* loaded = cairo_image_surface_create_from_png(file.c_str());
    // On failure cairo returns an error surface rather than null, and that surface still has to be
    // destroyed.
    if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(loaded);
        return std::nullopt;
    }
    // Files may come back as RGB24 or A8; pixel() reads ARGB32 only.
    RenderedImage image(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded));
    cairo_t* cr = cairo_create(image.surface_);
    cairo_set_source_surface(cr, loaded, 0, 0);
    // SOURCE copies the pixels, alpha included, instead of blending them over the transparent
    // image.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(loaded);
    return image;
}

bool RenderedImage::writePNG(const std::filesystem::path& file) const {
    std::error_code error;
    // A failure to make the folder is reported through error, not thrown.
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (error) return false;
    cairo_surface_flush(surface_);
    return cairo_surface_write_to_png(surface_, file.c_str()) == CAIRO_STATUS_SUCCESS;
}

Pixel RenderedImage::pixel(int x, int y) const {
    // Coordinates outside the picture give an all-zero Pixel.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    cairo_surface_flush(surface_);
    const unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // Reads the pixel as a native-endian 32-bit word, so alpha is the top byte whatever the byte
    // order.
    const uint32_t argb = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
    const uint8_t a = argb >> 24;
    if (a == 0) return {};
    // Cairo keeps premultiplied channels; undo that so colours read as set.
    auto straight = [a](uint32_t c) { return uint8_t(std::min<uint32_t>(255, (c * 255 + a / 2) / a)); };
    return Pixel{straight((argb >> 16) & 0xFF), straight((argb >> 8) & 0xFF), straight(argb & 0xFF), a};
}
