/*
 * Measures text for layout and keeps a label's plain and attributed text in step. measureText
 * hands the work to a measurer installed through setTextMeasurer when there is one, and otherwise
 * to estimateTextSize, which multiplies the count of UTF-8 scalars on each newline-separated line
 * by the font's average advance. The label's two setters keep text_ equal to the attributed
 * string's text and invalidate the intrinsic size, so the next layout asks sizeThatFits again.
 */
#include "uikit/UILabel.h"

#include <algorithm>
#include <cmath>

namespace {
// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so each encoded scalar
// counts once: a two-byte "é" counts as 1.
size_t scalarCount(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// A function-local static, so there is one measurer per process; it stays empty until
// setTextMeasurer fills it.
TextMeasurer& installedMeasurer() {
    static TextMeasurer measurer;
    return measurer;
}
}  // namespace

void setTextMeasurer(TextMeasurer measurer) { installedMeasurer() = std::move(measurer); }

CGSize measureText(const std::string& text, const UIFont& font, double width, int lines) {
    if (const auto& measurer = installedMeasurer()) return measurer(text, font, width, lines);
    return estimateTextSize(text, font, width, lines);
}

// Example: "abcdefghij" with an average advance of 7 is 70 wide; at width 30 it wraps into
// ceil(70/30) = 3 lines and counts as 30 wide. Empty text still counts as one line of width 0, and
// a trailing newline adds one more empty line.
CGSize estimateTextSize(const std::string& text, const UIFont& font, double width, int lines) {
    double longest = 0;
    int lineCount = 0;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        double lineWidth = double(scalarCount(line)) * font.averageAdvance();
        int wrapped = 1;
        if (width > 0 && lineWidth > width) {
            wrapped = int(std::ceil(lineWidth / width));
            lineWidth = width;
        }
        longest = std::max(longest, lineWidth);
        lineCount += wrapped;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    // The line limit applies after wrapping, so 3 wrapped lines with lines = 2 give a height of
    // two lines.
    if (lines > 0) lineCount = std::min(lineCount, lines);
    return CGSize{std::ceil(longest), std::ceil(lineCount * font.lineHeight())};
}

std::string alignmentText(NSTextAlignment alignment) {
    switch (alignment) {
        case NSTextAlignment::left: return "left";
        case NSTextAlignment::center: return "center";
        case NSTextAlignment::right: return "right";
        case NSTextAlignment::justified: return "justified";
        default: return "natural";
    }
}

void UILabel::setText(std::optional<std::string> text) {
    MainThreadChecker::check("UILabel::setText");
    text_ = std::move(text);
    attributedText_.reset();
    invalidateIntrinsicContentSize();
}

void UILabel::setAttributedText(std::optional<AttributedString> text) {
    MainThreadChecker::check("UILabel::setAttributedText");
    attributedText_ = std::move(text);
    // Clearing the attributed text also clears the plain text.
    if (attributedText_) text_ = attributedText_->string();
    else text_.reset();
    invalidateIntrinsicContentSize();
}

CGSize UILabel::sizeThatFits(const CGSize& size) const {
    if (!text_) return CGSize{0, 0};
    // A one-line label is measured at width 0, so its text never wraps, whatever width is offered.
    return measureText(*text_, font, numberOfLines == 1 ? 0 : size.width, numberOfLines);
}

void UILabel::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (text_) fields.emplace_back("text", "\"" + *text_ + "\"");
    if (attributedText_) fields.emplace_back("attributed", std::to_string(attributedText_->runs().size()) + " runs");
    fields.emplace_back("font", font.fontName() + " " + numberText(font.pointSize()));
    // The colour is resolved against the current interface style, so a dump shows the colour
    // actually drawn.
    fields.emplace_back("color", hexString(textColor.resolved(traitCollection().userInterfaceStyle)));
    if (textAlignment != NSTextAlignment::natural) fields.emplace_back("align", alignmentText(textAlignment));
    if (numberOfLines != 1) fields.emplace_back("lines", std::to_string(numberOfLines));
}
