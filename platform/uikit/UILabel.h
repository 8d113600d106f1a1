#pragma once

#include <functional>
#include <optional>
#include <string>

#include "foundation/AttributedString.h"
#include "uikit/UIFont.h"
#include "uikit/UIView.h"

using NSTextAlignment = TextAlignment;

// Size of text set in font, wrapped to width (0: one line) over at most lines (0: any).
CGSize measureText(const std::string& text, const UIFont& font, double width, int lines);
// The estimate from the font's average advance that measureText gives when no
// measurer is installed.
CGSize estimateTextSize(const std::string& text, const UIFont& font, double width, int lines);
// Who measures text for layout: by default an estimate from the font's average
// advance; the renderer installs its own so layout and drawing agree.
using TextMeasurer = std::function<CGSize(const std::string& text, const UIFont& font, double width, int lines)>;
void setTextMeasurer(TextMeasurer measurer);
std::string alignmentText(NSTextAlignment alignment);

// Static text. Like an image view it lets touches through to what lies
// below unless told to take them.
class UILabel : public UIView {
public:
    using super = UIView;
    UILabel() { isUserInteractionEnabled = false; }
    explicit UILabel(const CGRect& frame) : UIView(frame) { isUserInteractionEnabled = false; }

    const std::optional<std::string>& text() const { return text_; }
    // Plain text; drops any attributed text.
    void setText(std::optional<std::string> text);
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    // Attributed text; the plain text becomes its string.
    void setAttributedText(std::optional<AttributedString> text);

    UIFont font = UIFont::systemFont(17);
    UIColor textColor = UIColor::label();
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    int numberOfLines = 1;
    // The paragraph's line height multiple; kept here because text runs carry
    // only the line spacing.
    double lineHeightMultiple = 0;

    CGSize sizeThatFits(const CGSize& size) const override;
    // The text on one line (a height measured at a width wraps it).
    CGSize intrinsicContentSize() const override { return sizeThatFits(CGSize{0, 0}); }
    void describe(DumpFields& fields) const override;

private:
    std::optional<std::string> text_;
    std::optional<AttributedString> attributedText_;
};
