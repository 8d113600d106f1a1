#include "render/TextMeasurement.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <cairo.h>

#include "render/TextPainter.h"
#include "uikit/UILabel.h"

CGSize measureTextWithPango(const std::string& text, const UIFont& font, double width, int lines) {
    // One small surface for the process; layout runs on the main loop only.
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    static auto painter = std::make_unique<TextPainter>(cr);
    TextStyle style;
    style.font = font;
    style.numberOfLines = lines;
    const CGSize size = painter->measure(AttributedString(text), style, width);
    return CGSize{std::ceil(size.width), std::ceil(size.height)};
}

void installTextMeasurement() {
    static std::once_flag once;
    std::call_once(once, [] { setTextMeasurer(&measureTextWithPango); });
}
