#pragma once

#include <optional>
#include <utility>

#include "render/ImagePainter.h"
#include "render/LottiePainter.h"
#include "render/TextPainter.h"

class UIView;
class UILabel;
class UIButton;
class UITextField;
class UITextView;
class UIImageView;
class UISwitch;
class UITabBar;
class UINavigationBar;
class UITableViewCell;
class UIPageControl;

// Draws what a view shows of its own inside its bounds: text, images,
// switch tracks, tab items, navigation bar titles and items, animation
// frames. Layers and subviews are the renderer's.
class ContentPainter {
public:
    explicit ContentPainter(cairo_t* cr) : cr_(cr), text_(cr), images_(cr), animations_(cr) {}

    void draw(const UIView& view);

    // A colour as the view's interface style shows it.
    static RGBA resolve(const UIColor& color, const UIView& view);
    // The colour a view's background shows (a running colour animation's
    // current value), none without one.
    static std::optional<RGBA> backgroundOf(const UIView& view);

    // A text view's text as it is set: its style and the area it starts in
    // (the width it wraps to), in the view's content, which scrolls; none
    // when no width is left for it.
    struct TextBlock {
        AttributedString text;
        TextStyle style;
        CGRect area;
    };
    static std::optional<TextBlock> textBlock(const UITextView& view);

private:
    void drawLabel(const UILabel& label);
    void drawButton(const UIButton& button);
    void drawTextField(const UITextField& field);
    void drawTextView(const UITextView& view);
    void drawImageView(const UIImageView& view);
    // The colours an image in view is drawn with: its template shape's and its currentColor.
    static std::pair<std::optional<RGBA>, std::optional<RGBA>> tintOf(const UIView& view, const UIImage& image);
    void drawSwitch(const UISwitch& control);
    void drawTabBar(const UITabBar& bar);
    void drawNavigationBar(const UINavigationBar& bar);
    void drawSeparator(const UITableViewCell& cell);
    void drawPageControl(const UIPageControl& control);
    void drawAnimation(const UIView& view);

    cairo_t* cr_;
    TextPainter text_;
    ImagePainter images_;
    LottiePainter animations_;
};
