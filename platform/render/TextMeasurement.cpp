/*
 * Measures and hit-tests text with Pango through one TextPainter drawing on a 1x1 surface that
 * lives for the whole process. A label's text is measured with a TextStyle built from its font and
 * line count. A text view's text is measured and hit-tested with ContentPainter's text block for
 * that view. Sizes are rounded up to whole points, and installTextMeasurement registers the three
 * functions with the toolkit once.
 */
#include "render/TextMeasurement.h"

#include <cmath>
#include <memory>
#include <mutex>

#include <cairo.h>

#include "render/ContentPainter.h"
#include "render/TextPainter.h"
#include "uikit/UILabel.h"
#include "uikit/UITextView.h"

namespace {
// One small surface for the process; layout runs on the main loop only.
TextPainter& painter() {
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    static cairo_t* cr = cairo_create(surface);
    static auto shared = std::make_unique<TextPainter>(cr);
    return *shared;
}
}  // namespace

CGSize measureTextWithPango(const std::string& text, const UIFont& font, double width, int lines) {
    TextStyle style;
    style.font = font;
    style.numberOfLines = lines;
    const CGSize size = painter().measure(AttributedString(text), style, width);
    // Rounding up keeps layout from giving text a fraction less room than it draws in: 40.2
    // becomes 41.
    return CGSize{std::ceil(size.width), std::ceil(size.height)};
}

std::optional<std::size_t> characterWithPango(const UITextView& view, const CGPoint& point) {
    auto block = ContentPainter::textBlock(view);
    // A view with no text block gives nullopt.
    if (!block) return std::nullopt;
    // The point is made relative to the text area's corner before the lookup.
    return painter().characterAt(block->text, block->style, block->area.width(),
                                 CGPoint{point.x - block->area.minX(), point.y - block->area.minY()});
}

std::optional<double> textViewHeightWithPango(const UITextView& view) {
    auto block = ContentPainter::textBlock(view);
    if (!block) return std::nullopt;
    return std::ceil(painter().measure(block->text, block->style, block->area.width()).height);
}

void installTextMeasurement() {
    static std::once_flag once;
    std::call_once(once, [] {
        setTextMeasurer(&measureTextWithPango);
        // Taps find the character under the finger in the text as it is drawn.
        setTextViewLocator(&characterWithPango);
        setTextViewMeasurer(&textViewHeightWithPango);
    });
}
