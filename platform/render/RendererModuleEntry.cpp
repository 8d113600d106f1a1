// The renderer module's entry points (see RendererModule).
#include <cairo.h>

#include "render/FontLibrary.h"
#include "render/RendererModule.h"
#include "render/SubtreeCache.h"
#include "render/TextMeasurement.h"
#include "render/ViewRenderer.h"
#include "uikit/UILabel.h"

// Each call builds its own default ViewRenderer; a null root or file gives false.
extern "C" __attribute__((visibility("default"))) bool corvel_render_png(const UIView* root, const char* file) {
    return root && file && ViewRenderer().renderPNG(*root, file);
}

extern "C" __attribute__((visibility("default"))) bool corvel_draw_into(const UIView* root, double scale, unsigned char* pixels,
                                                                       int width, int height, int stride) {
    // Rejects buffers cairo could not wrap: a stride must hold a full ARGB32 row and be a whole
    // number of 32-bit words. Example: width 100 needs at least 400 bytes per row.
    if (!root || !pixels || width <= 0 || height <= 0 || scale <= 0 ||
        stride < cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width) || stride % 4 != 0)
        return false;
    // Wraps the caller's buffer in place; destroying the surface leaves the pixels with the
    // caller.
    cairo_surface_t* target = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, stride);
    // A window draws through here frame after frame (main thread only).
    static SubtreeCache pictures;
    const ViewRenderer renderer(scale, &pictures);
    // Where no view draws, a window shows black, as a phone's screen does
    // (a screen's own background usually fills it all: then no need).
    if (!renderer.coversOpaquely(*root, width, height)) {
        cairo_t* cr = cairo_create(target);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
    }
    renderer.draw(*root, target);
    // Pushes any pending drawing into the caller's pixels before the surface is let go.
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
    return true;
}

// Creating the shared font library loads the fonts before the first picture needs them.
extern "C" __attribute__((visibility("default"))) void corvel_render_prepare() { FontLibrary::shared(); }

// Takes its pointers as non-null without checking, unlike the two drawing entries.
extern "C" __attribute__((visibility("default"))) void corvel_measure_text(const std::string* text, const UIFont* font,
                                                                          double width, int lines, CGSize* size) {
    *size = measureTextWithPango(*text, *font, width, lines);
}

extern "C" __attribute__((visibility("default"))) bool corvel_locate_character(const UITextView* view, const CGPoint* point,
                                                                              std::size_t* index) {
    // index is written only when a character is found.
    auto found = characterWithPango(*view, *point);
    if (found) *index = *found;
    return found.has_value();
}

extern "C" __attribute__((visibility("default"))) bool corvel_measure_text_view(const UITextView* view, double* height) {
    auto measured = textViewHeightWithPango(*view);
    if (measured) *height = *measured;
    return measured.has_value();
}

// Both sides name the entry points the same way.
static_assert(std::is_same_v<decltype(&corvel_render_png), RendererModule::RenderPNG>);
static_assert(std::is_same_v<decltype(&corvel_draw_into), RendererModule::DrawInto>);
static_assert(std::is_same_v<decltype(&corvel_render_prepare), RendererModule::Prepare>);
static_assert(std::is_same_v<decltype(&corvel_measure_text), RendererModule::MeasureText>);
static_assert(std::is_same_v<decltype(&corvel_locate_character), RendererModule::LocateCharacter>);
static_assert(std::is_same_v<decltype(&corvel_measure_text_view), RendererModule::MeasureTextView>);
