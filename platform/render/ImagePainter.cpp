#include "render/ImagePainter.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "render/ContentFit.h"

namespace {
bool isSVG(const UIImage& image) { return image.file().extension() == ".svg"; }

// A PNG held in memory, read by cairo as a stream.
struct MemoryReader {
    std::string_view rest;
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* reader = static_cast<MemoryReader*>(closure);
        if (reader->rest.size() < length) return CAIRO_STATUS_READ_ERROR;
        reader->rest.copy(reinterpret_cast<char*>(data), length);
        reader->rest.remove_prefix(length);
        return CAIRO_STATUS_SUCCESS;
    }
};

cairo_surface_t* readPNG(const UIImage& image) {
    if (image.png()) {
        MemoryReader reader{*image.png()};
        return cairo_image_surface_create_from_png_stream(&MemoryReader::read, &reader);
    }
    return cairo_image_surface_create_from_png(image.file().c_str());
}

// A PNG's width and height from its header, without decoding it.
std::optional<CGSize> pngHeaderSize(const std::string& png) {
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    const auto side = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(png[at + i]);
        return value;
    };
    if (side(16) == 0 || side(20) == 0) return std::nullopt;
    return CGSize{double(side(16)), double(side(20))};
}

struct SvgHandle {
    explicit SvgHandle(const std::filesystem::path& file) : handle(rsvg_handle_new_from_file(file.c_str(), nullptr)) {}
    ~SvgHandle() {
        if (handle) g_object_unref(handle);
    }
    RsvgHandle* handle;
};
}  // namespace

CGSize ImagePainter::naturalSize(const UIImage& image) {
    if (image.png()) return pngHeaderSize(*image.png()).value_or(image.size());
    if (isSVG(image)) {
        SvgHandle svg(image.file());
        double w = 0, h = 0;
        if (svg.handle && rsvg_handle_get_intrinsic_size_in_pixels(svg.handle, &w, &h) && w > 0 && h > 0) return CGSize{w, h};
    } else if (image.file().extension() == ".png") {
        cairo_surface_t* png = cairo_image_surface_create_from_png(image.file().c_str());
        CGSize size = image.size();
        if (cairo_surface_status(png) == CAIRO_STATUS_SUCCESS)
            size = CGSize{double(cairo_image_surface_get_width(png)), double(cairo_image_surface_get_height(png))};
        cairo_surface_destroy(png);
        return size;
    }
    return image.size();
}

bool ImagePainter::draw(const UIImage& image, const CGRect& rect, UIViewContentMode mode, std::optional<RGBA> tint,
                        std::optional<RGBA> currentColor) {
    if ((image.file().empty() && !image.png()) || rect.width() <= 0 || rect.height() <= 0) return false;
    const CGSize natural = naturalSize(image);
    const CGRect target = fitContent(natural, rect, mode);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    if (tint) cairo_push_group(cr_);
    cairo_translate(cr_, target.minX(), target.minY());
    cairo_scale(cr_, target.width() / natural.width, target.height() / natural.height);
    if (image.isFlipped()) {
        cairo_translate(cr_, natural.width, 0);
        cairo_scale(cr_, -1, 1);
    }
    const bool drawn = drawFile(image, natural, currentColor);
    if (tint) {
        cairo_pattern_t* shape = cairo_pop_group(cr_);
        cairo_set_source_rgba(cr_, tint->red, tint->green, tint->blue, tint->alpha);
        cairo_mask(cr_, shape);
        cairo_pattern_destroy(shape);
    }
    cairo_restore(cr_);
    return drawn;
}

bool ImagePainter::drawFile(const UIImage& image, const CGSize& natural, const std::optional<RGBA>& currentColor) {
    if (isSVG(image)) {
        SvgHandle svg(image.file());
        if (!svg.handle) return false;
        if (currentColor) {
            const auto channel = [](double value) { return std::to_string(int(std::lround(value * 255))); };
            const std::string css = "svg { color: rgba(" + channel(currentColor->red) + "," + channel(currentColor->green) + "," +
                                    channel(currentColor->blue) + "," + std::to_string(currentColor->alpha) + "); }";
            rsvg_handle_set_stylesheet(svg.handle, reinterpret_cast<const guint8*>(css.data()), css.size(), nullptr);
        }
        RsvgRectangle viewport{0, 0, natural.width, natural.height};
        return rsvg_handle_render_document(svg.handle, cr_, &viewport, nullptr);
    }
    cairo_surface_t* png = readPNG(image);
    const bool ok = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
    if (ok) {
        cairo_set_source_surface(cr_, png, 0, 0);
        cairo_paint(cr_);
    }
    cairo_surface_destroy(png);
    return ok;
}
