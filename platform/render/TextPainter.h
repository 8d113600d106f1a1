#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "foundation/AttributedString.h"
#include "uikit/Geometry.h"
#include "uikit/UIFont.h"
#include "uikit/UITraitCollection.h"

typedef struct _cairo cairo_t;
typedef struct _PangoLayout PangoLayout;
typedef struct _PangoContext PangoContext;

// How a block of text is set when its runs do not say otherwise.
struct TextStyle {
    UIFont font = UIFont::systemFont(17);
    RGBA color{0, 0, 0, 1};
    TextAlignment alignment = TextAlignment::natural;
    // 0: as many lines as it takes; otherwise the last one ends in an ellipsis.
    int numberOfLines = 1;
    double lineHeightMultiple = 0;
    // Where natural alignment puts the text.
    UIUserInterfaceLayoutDirection direction = UIUserInterfaceLayoutDirection::leftToRight;
};

// Sets text with Pango (HarfBuzz shaping, so Persian joins and runs right to
// left) on a cairo context in user units.
class TextPainter {
public:
    explicit TextPainter(cairo_t* cr);
    ~TextPainter();
    TextPainter(const TextPainter&) = delete;
    TextPainter& operator=(const TextPainter&) = delete;

    // Draws text wrapped to rect's width and centred on its height, as a label does.
    void draw(const AttributedString& text, const TextStyle& style, const CGRect& rect);
    // Draws text as one line, centred on rect's height, whose end stays in
    // sight: a line wider than rect is moved back until its end meets rect's
    // trailing side (the right, or the left for a right-to-left line), as a
    // field being edited shows it. The caller clips to rect: what goes past
    // the other side is drawn and cut only by that clip.
    void drawLineShowingEnd(const AttributedString& text, const TextStyle& style, const CGRect& rect);
    // The size the text takes when wrapped to width (0: unwrapped).
    CGSize measure(const AttributedString& text, const TextStyle& style, double width);
    // The byte offset of the character at point (relative to the text's
    // top-left corner) when wrapped to width; none off the text.
    std::optional<std::size_t> characterAt(const AttributedString& text, const TextStyle& style, double width, const CGPoint& point);

private:
    struct LayoutDeleter {
        void operator()(PangoLayout* layout) const;
    };
    using Layout = std::unique_ptr<PangoLayout, LayoutDeleter>;
    Layout makeLayout(const AttributedString& text, const TextStyle& style, double width);

    cairo_t* cr_;
    PangoContext* context_;
};
