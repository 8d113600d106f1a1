/*
 * Decodes a PNG or an SVG held in memory and redraws it into a new image no larger than a clamped
 * box, returning that image as PNG along with the size the picture declares. rasterize picks the
 * decoder by sniffing the bytes. Each decoder reads the declared size first and refuses sizes over
 * maximumSide before drawing. pixelsFor turns the declared size and the box into the output size
 * in pixels, and finish encodes the surface through appendTo into Picture::png. Cairo and GObject
 * handles are held by unique_ptr types whose deleters release them on every return path.
 */
#include "render/PictureRasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>

#include "render/PngBytes.h"

namespace {
const std::string_view pngSignature("\x89PNG\r\n\x1a\n", 8);

// Reads four bytes starting at at as an unsigned big-endian number; the caller must ensure at + 4
// lies within bytes.
std::uint32_t bigEndian(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
struct ContextDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using Context = std::unique_ptr<cairo_t, ContextDeleter>;
struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};

cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The pixels natural takes fitted into (or covering) the box; enlarged only when it may be.
std::pair<int, int> pixelsFor(CGSize natural, int boxWidth, int boxHeight, bool cover, bool enlarge) {
    // Example: a 400x300 picture in a 200x200 box gives across 0.5 and down about 0.667. Fitting
    // takes 0.5 for 200x150, and covering takes 0.667 for about 267x200.
    const double across = boxWidth / natural.width, down = boxHeight / natural.height;
    double scale = cover ? std::max(across, down) : std::min(across, down);
    if (!enlarge) scale = std::min(scale, 1.0);
    const auto side = [scale](double length) {
        // Each side stays between 1 and maximumSide pixels, so a tiny scale never yields an empty
        // surface.
        return std::clamp(static_cast<int>(std::lround(length * scale)), 1, PictureRasterizer::maximumSide);
    };
    return {side(natural.width), side(natural.height)};
}

bool tooLarge(CGSize natural) { return natural.width > PictureRasterizer::maximumSide || natural.height > PictureRasterizer::maximumSide; }

std::variant<PictureRasterizer::Picture, PictureRasterizer::Failure> finish(const Surface& surface, CGSize natural) {
    cairo_surface_flush(surface.get());
    PictureRasterizer::Picture picture{natural, {}};
    if (cairo_surface_write_to_png_stream(surface.get(), appendTo, &picture.png) != CAIRO_STATUS_SUCCESS)
        return PictureRasterizer::Failure::unreadable;
    return picture;
}

std::variant<PictureRasterizer::Picture, PictureRasterizer::Failure> rasterizePNG(std::string_view bytes, int boxWidth,
                                                                                  int boxHeight, bool cover) {
    // The header's size is checked before a pixel is decoded.
    const CGSize natural{double(bigEndian(bytes, 16)), double(bigEndian(bytes, 20))};
    if (natural.width < 1 || natural.height < 1) return PictureRasterizer::Failure::unreadable;
    if (tooLarge(natural)) return PictureRasterizer::Failure::tooLarge;
    // readPngBytes consumes rest and leaves bytes itself untouched.
    std::string_view rest = bytes;
    Surface decoded(cairo_image_surface_create_from_png_stream(readPngBytes, &rest));
    if (cairo_surface_status(decoded.get()) != CAIRO_STATUS_SUCCESS) return PictureRasterizer::Failure::unreadable;
    // enlarge is false, so a PNG is never scaled up past its own pixels.
    const auto [width, height] = pixelsFor(natural, boxWidth, boxHeight, cover, false);
    Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    Context cr(cairo_create(target.get()));
    // Maps the whole decoded image onto the target: a 400x300 PNG drawn at 200x150 is scaled by
    // 0.5 on both axes.
    cairo_scale(cr.get(), width / natural.width, height / natural.height);
    cairo_set_source_surface(cr.get(), decoded.get(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
    cairo_paint(cr.get());
    return finish(target, natural);
}

// The size an SVG declares: its width and height, else its view box.
std::optional<CGSize> declaredSize(RsvgHandle* handle) {
    double width = 0, height = 0;
    // Size in pixels from the document's width and height at the DPI set on the handle, when the
    // document gives them.
    if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height)) return CGSize{width, height};
    gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
    RsvgLength unusedWidth, unusedHeight;
    RsvgRectangle viewBox{};
    rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &unusedWidth, &hasHeight, &unusedHeight, &hasViewBox, &viewBox);
    // Without width and height, the view box's size stands in as the declared size.
    if (hasViewBox) return CGSize{viewBox.width, viewBox.height};
    return std::nullopt;
}

std::variant<PictureRasterizer::Picture, PictureRasterizer::Failure> rasterizeSVG(std::string_view bytes, int boxWidth,
                                                                                  int boxHeight, bool cover) {
    std::unique_ptr<GInputStream, ObjectDeleter> stream(g_memory_input_stream_new_from_data(bytes.data(), gssize(bytes.size()), nullptr));
    // No base file: the picture may load nothing from the disk.
    std::unique_ptr<RsvgHandle, ObjectDeleter> handle(
        rsvg_handle_new_from_stream_sync(stream.get(), nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr, nullptr));
    if (!handle) return PictureRasterizer::Failure::unreadable;
    rsvg_handle_set_dpi(handle.get(), 96);
    // An SVG that declares no size takes the box's size.
    const auto natural = declaredSize(handle.get()).value_or(CGSize{double(boxWidth), double(boxHeight)});
    // Written negated so that a NaN size is refused too.
    if (!(natural.width > 0) || !(natural.height > 0)) return PictureRasterizer::Failure::unreadable;
    if (tooLarge(natural)) return PictureRasterizer::Failure::tooLarge;
    // An SVG may be enlarged to fill the box, unlike a PNG.
    const auto [width, height] = pixelsFor(natural, boxWidth, boxHeight, cover, true);
    Surface target(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
    Context cr(cairo_create(target.get()));
    // The document is laid out into the whole output image.
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, nullptr)) return PictureRasterizer::Failure::unreadable;
    return finish(target, natural);
}
}  // namespace

std::variant<PictureRasterizer::Picture, PictureRasterizer::Failure> PictureRasterizer::rasterize(std::string_view bytes, int boxWidth,
                                                                                                  int boxHeight, bool cover) {
    // Box sides are clamped to 1..maximumSide before either decoder sees them.
    boxWidth = std::clamp(boxWidth, 1, maximumSide);
    boxHeight = std::clamp(boxHeight, 1, maximumSide);
    // A PNG needs its 8-byte signature and IHDR as the first chunk's type, and at least 24 bytes
    // so the size fields can be read.
    if (bytes.size() >= 24 && bytes.substr(0, pngSignature.size()) == pngSignature && bytes.substr(12, 4) == "IHDR")
        return rasterizePNG(bytes, boxWidth, boxHeight, cover);
    // Anything with <svg in its first 512 bytes is tried as SVG; everything else is unreadable.
    if (bytes.substr(0, 512).find("<svg") != std::string_view::npos) return rasterizeSVG(bytes, boxWidth, boxHeight, cover);
    return Failure::unreadable;
}
