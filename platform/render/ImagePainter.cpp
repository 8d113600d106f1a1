/*
 * Draws one image into a rectangle: it looks up the decoded SVG or PNG through DecodedImages, fits
 * the image's natural size into the rect by content mode, and paints it under a clip, mirrored
 * when asked and, with a tint, recoloured through a mask of its shape.
 */
#include "render/ImagePainter.h"

#include <cmath>
#include <string>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include "render/ContentFit.h"
#include "render/DecodedImages.h"

namespace {
bool isSVG(const UIImage& image) { return image.file().extension() == ".svg"; }

// The style sheet that gives an SVG's currentColor (none: empty).
std::string currentColorSheet(const std::optional<RGBA>& color) {
    if (!color) return {};
    const auto channel = [](double value) { return std::to_string(int(std::lround(value * 255))); };
    return "svg { color: rgba(" + channel(color->red) + "," + channel(color->green) + "," + channel(color->blue) + "," +
           std::to_string(color->alpha) + "); }";
}
}  // namespace

bool ImagePainter::draw(const UIImage& image, const CGRect& rect, UIViewContentMode mode, std::optional<RGBA> tint,
                        std::optional<RGBA> currentColor) {
    // Nothing to draw returns false without touching the context.
    if ((image.file().empty() && !image.png()) || rect.width() <= 0 || rect.height() <= 0) return false;
    // The file is looked up once: what it declares is the natural size, and
    // the same parsed image is drawn.
    std::optional<DecodedImages::Svg> svg;
    std::shared_ptr<cairo_surface_t> png;
    CGSize natural = image.size();
    if (isSVG(image)) {
        svg = DecodedImages::shared().svg(image.file(), currentColorSheet(currentColor));
        if (svg && svg->size.width > 0) natural = svg->size;
    } else {
        png = DecodedImages::shared().png(image);
        // The decoded pixel size replaces image.size() only for in-memory bytes or a .png file;
        // other extensions keep the size the image reports.
        if (png && (image.png() || image.file().extension() == ".png"))
            natural = CGSize{double(cairo_image_surface_get_width(png.get())), double(cairo_image_surface_get_height(png.get()))};
    }
    const CGRect target = fitContent(natural, rect, mode);
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr_);
    // The image is drawn into a group whose alpha becomes the mask, so the tint is painted
    // wherever the image is opaque and the image's own colours are discarded.
    if (tint) cairo_push_group(cr_);
    cairo_translate(cr_, target.minX(), target.minY());
    // Maps natural units onto the target: a 24 by 24 image fitted to 48 by 36 scales by 2 and 1.5.
    cairo_scale(cr_, target.width() / natural.width, target.height() / natural.height);
    if (image.isFlipped()) {
        // Translating by the width and then scaling x by -1 mirrors the image within the same box.
        cairo_translate(cr_, natural.width, 0);
        cairo_scale(cr_, -1, 1);
    }
    const bool drawn = drawDecoded(svg, png, natural);
    if (tint) {
        cairo_pattern_t* shape = cairo_pop_group(cr_);
        cairo_set_source_rgba(cr_, tint->red, tint->green, tint->blue, tint->alpha);
        cairo_mask(cr_, shape);
        cairo_pattern_destroy(shape);
    }
    cairo_restore(cr_);
    return drawn;
}

bool ImagePainter::drawDecoded(const std::optional<DecodedImages::Svg>& svg, const std::shared_ptr<cairo_surface_t>& png,
                               const CGSize& natural) {
    if (svg) {
        // The viewport is the natural size, since the transforms set above already place it on the
        // target.
        RsvgRectangle viewport{0, 0, natural.width, natural.height};
        return rsvg_handle_render_document(svg->handle.get(), cr_, &viewport, nullptr);
    }
    if (!png) return false;
    cairo_set_source_surface(cr_, png.get(), 0, 0);
    cairo_paint(cr_);
    return true;
}
