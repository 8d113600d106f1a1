/*
 * Turns an AttributedString and a TextStyle into a Pango layout, then draws, measures or hit-tests
 * it on the cairo context given at construction. Every public method builds its layout through
 * makeLayout, which sets the base font, the per-run attributes from runAttributes, wrapping, the
 * line limit, spacing and alignment. The Layout unique_ptr frees that layout when the method
 * returns. The Pango context is made once per painter from the shared font map with hinting off,
 * and is matched to the cairo context before each layout, so sizes come out in its user units.
 */
#include "render/TextPainter.h"

#include <cairo.h>
#include <pango/pangocairo.h>

#include "render/FontLibrary.h"

namespace {
// Maps 0..1 to Pango's 0..65535 with rounding, clamping values outside the range: 0.5 gives
// 32767.5 + 0.5, which is 32768.
guint16 channel(double value) { return guint16(std::clamp(value, 0.0, 1.0) * 65535.0 + 0.5); }

// The list takes ownership of the attribute, so callers must not free it.
void insert(PangoAttrList* list, PangoAttribute* attribute, guint start, guint end) {
    attribute->start_index = start;
    attribute->end_index = end;
    pango_attr_list_insert(list, attribute);
}

// Run attributes over the byte range of each run.
PangoAttrList* runAttributes(const AttributedString& text, const UIFont& baseFont) {
    PangoAttrList* list = pango_attr_list_new();
    // Running byte offset: a 3-byte run after a 5-byte one covers bytes 5 to 8, matching the byte
    // indices Pango uses for the text set in makeLayout.
    guint start = 0;
    for (const auto& run : text.runs()) {
        const guint end = start + guint(run.text.size());
        const auto& a = run.attributes;
        if (a.fontName || a.fontSize || a.bold || a.italic) {
            // Name and size fall back to the base font, so a run that only asks for bold gets the
            // base font at bold weight.
            UIFont font(a.fontName.value_or(baseFont.fontName()), a.fontSize.value_or(baseFont.pointSize()));
            PangoFontDescription* description = FontLibrary::describe(font);
            if (a.bold) pango_font_description_set_weight(description, PANGO_WEIGHT_BOLD);
            if (a.italic) pango_font_description_set_style(description, PANGO_STYLE_ITALIC);
            insert(list, pango_attr_font_desc_new(description), start, end);
            // The attribute keeps its own copy of the description, so this one is freed here.
            pango_font_description_free(description);
        }
        if (a.foregroundColor) {
            const auto& c = *a.foregroundColor;
            insert(list, pango_attr_foreground_new(channel(c.red), channel(c.green), channel(c.blue)), start, end);
            insert(list, pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(c.alpha))), start, end);
        }
        if (a.underline) insert(list, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE), start, end);
        start = end;
    }
    return list;
}

// The alignment a run asks for, else the style's.
TextAlignment alignmentOf(const AttributedString& text, const TextStyle& style) {
    // Pango aligns a whole layout, so the first run that names an alignment decides it for all
    // runs.
    for (const auto& run : text.runs())
        if (run.attributes.alignment) return *run.attributes.alignment;
    return style.alignment;
}
}  // namespace

void TextPainter::LayoutDeleter::operator()(PangoLayout* layout) const { g_object_unref(layout); }

TextPainter::TextPainter(cairo_t* cr) : cr_(cr), context_(pango_font_map_create_context(FontLibrary::shared().fontMap())) {
    // No hinting: glyphs land where the outlines say at every scale, so
    // pictures differ less between machines.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    pango_cairo_context_set_font_options(context_, options);
    cairo_font_options_destroy(options);
}

TextPainter::~TextPainter() { g_object_unref(context_); }

TextPainter::Layout TextPainter::makeLayout(const AttributedString& text, const TextStyle& style, double width) {
    // Picks up cr's current matrix and target font options, so a painter reused after the scale
    // changes still sets text at the right size.
    pango_cairo_update_context(cr_, context_);
    Layout layout(pango_layout_new(context_));
    PangoFontDescription* description = FontLibrary::describe(style.font);
    pango_layout_set_font_description(layout.get(), description);
    pango_font_description_free(description);

    const std::string string = text.string();
    // Length in bytes, the same units runAttributes counts in.
    pango_layout_set_text(layout.get(), string.c_str(), int(string.size()));
    PangoAttrList* attributes = runAttributes(text, style.font);
    pango_layout_set_attributes(layout.get(), attributes);
    pango_attr_list_unref(attributes);

    // A width of 0 or less leaves the layout unwrapped, so only the text's own line breaks start
    // new lines.
    if (width > 0) {
        pango_layout_set_width(layout.get(), int(width * PANGO_SCALE));
        // Breaks between words, and inside a word only when that word alone is wider than the
        // width.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    if (style.numberOfLines > 0) {
        // A negative height counts lines: 2 gives at most two lines, the second cut with an
        // ellipsis.
        pango_layout_set_height(layout.get(), -style.numberOfLines);
        pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    }
    // A factor on the font's line height, so 1.5 puts baselines 1.5 heights apart; 0 keeps Pango's
    // own spacing.
    if (style.lineHeightMultiple > 0) pango_layout_set_line_spacing(layout.get(), float(style.lineHeightMultiple));
    for (const auto& run : text.runs())
        if (run.attributes.lineSpacing) {
            // The first run with a line spacing decides it; points become Pango units, so 4 points
            // gives 4096.
            pango_layout_set_spacing(layout.get(), int(*run.attributes.lineSpacing * PANGO_SCALE));
            break;
        }

    // Left and right are absolute; natural follows the view's direction. Pango
    // reads both relative to a paragraph's own direction, so swap them for a
    // paragraph that runs right to left.
    const bool viewRTL = style.direction == UIUserInterfaceLayoutDirection::rightToLeft;
    PangoAlignment alignment = viewRTL ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    switch (alignmentOf(text, style)) {
        case TextAlignment::left: alignment = PANGO_ALIGN_LEFT; break;
        case TextAlignment::right: alignment = PANGO_ALIGN_RIGHT; break;
        case TextAlignment::center: alignment = PANGO_ALIGN_CENTER; break;
        default: break;
    }
    // The first line's direction stands for the paragraph. For example, left alignment over a
    // Persian first line becomes PANGO_ALIGN_RIGHT, which Pango reads from the right-to-left start
    // and so places on the left edge.
    if (pango_layout_get_direction(layout.get(), 0) == PANGO_DIRECTION_RTL && alignment != PANGO_ALIGN_CENTER)
        alignment = alignment == PANGO_ALIGN_LEFT ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT;
    pango_layout_set_alignment(layout.get(), alignment);
    return layout;
}

void TextPainter::draw(const AttributedString& text, const TextStyle& style, const CGRect& rect) {
    // Empty text or a rect with no width draws nothing.
    if (text.string().empty() || rect.width() <= 0) return;
    auto layout = makeLayout(text, style, rect.width());
    int height = 0;
    pango_layout_get_size(layout.get(), nullptr, &height);
    const double textHeight = double(height) / PANGO_SCALE;
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, style.color.red, style.color.green, style.color.blue, style.color.alpha);
    // Centres the text block: a 44-point rect with 20 points of text starts 12 points down; taller
    // text starts above minY by half the excess.
    cairo_move_to(cr_, rect.minX(), rect.minY() + (rect.height() - textHeight) / 2);
    pango_cairo_show_layout(cr_, layout.get());
    cairo_restore(cr_);
}

void TextPainter::drawLineShowingEnd(const AttributedString& text, const TextStyle& style, const CGRect& rect) {
    if (text.string().empty() || rect.width() <= 0) return;
    TextStyle line = style;
    line.numberOfLines = 0;  // no ellipsis: the whole line is set, then cut
    auto layout = makeLayout(text, line, 0);
    int width = 0, height = 0;
    pango_layout_get_size(layout.get(), &width, &height);
    const double lineWidth = double(width) / PANGO_SCALE;
    // A line that fits is drawn as draw does, with the style's own line limit and ellipsis.
    if (lineWidth <= rect.width()) return draw(text, style, rect);
    const bool rtl = pango_layout_get_direction(layout.get(), 0) == PANGO_DIRECTION_RTL;
    cairo_save(cr_);
    cairo_set_source_rgba(cr_, style.color.red, style.color.green, style.color.blue, style.color.alpha);
    cairo_move_to(cr_, rtl ? rect.minX() : rect.maxX() - lineWidth, rect.minY() + (rect.height() - double(height) / PANGO_SCALE) / 2);
    pango_cairo_show_layout(cr_, layout.get());
    cairo_restore(cr_);
}

CGSize TextPainter::measure(const AttributedString& text, const TextStyle& style, double width) {
    // Empty text measures zero without building a layout.
    if (text.string().empty()) return {};
    auto layout = makeLayout(text, style, width);
    int textWidth = 0, height = 0;
    pango_layout_get_size(layout.get(), &textWidth, &height);
    // Pango units divided by PANGO_SCALE give the logical size in user units.
    return CGSize{double(textWidth) / PANGO_SCALE, double(height) / PANGO_SCALE};
}

std::optional<std::size_t> TextPainter::characterAt(const AttributedString& text, const TextStyle& style, double width,
                                                     const CGPoint& point) {
    if (text.string().empty()) return std::nullopt;
    auto layout = makeLayout(text, style, width);
    int index = 0, trailing = 0;
    // Pango reports false for a point outside the layout, so such a point gives none. The index is
    // the byte offset of the character's start, and trailing is ignored, so a tap on either half
    // of a character gives that character.
    if (!pango_layout_xy_to_index(layout.get(), int(point.x * PANGO_SCALE), int(point.y * PANGO_SCALE), &index, &trailing))
        return std::nullopt;
    return static_cast<std::size_t>(index);
}
