#include "render/ImagePainter.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "render/ContentFit.h"
#include "render/DecodedImages.h"

namespace {
bool isSVG(const UIImage& image) { return image.file().extension() == ".svg"; }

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

// The style sheet that gives an SVG's currentColor (none: empty).
std::string currentColorSheet(const std::optional<RGBA>& color) {
    if (!color) return {};
    const auto channel = [](double value) { return std::to_string(int(std::lround(value * 255))); };
    return "svg { color: rgba(" + channel(color->red) + "," + channel(color->green) + "," + channel(color->blue) + "," +
           std::to_string(color->alpha) + "); }";
}
}  // namespace

CGSize ImagePainter::naturalSize(const UIImage& image) {
    if (image.png()) return pngHeaderSize(*image.png()).value_or(image.size());
    if (isSVG(image)) {
        auto svg = DecodedImages::shared().svg(image.file(), {});
        if (svg && svg->size.width > 0) return svg->size;
    } else if (image.file().extension() == ".png") {
        if (auto png = DecodedImages::shared().png(image))
            return CGSize{double(cairo_image_surface_get_width(png.get())), double(cairo_image_surface_get_height(png.get()))};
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
        auto svg = DecodedImages::shared().svg(image.file(), currentColorSheet(currentColor));
        if (!svg) return false;
        RsvgRectangle viewport{0, 0, natural.width, natural.height};
        return rsvg_handle_render_document(svg->handle.get(), cr_, &viewport, nullptr);
    }
    auto png = DecodedImages::shared().png(image);
    if (!png) return false;
    cairo_set_source_surface(cr_, png.get(), 0, 0);
    cairo_paint(cr_);
    return true;
}
