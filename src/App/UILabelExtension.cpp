/*
 * Rewrites a label's text as attributed text that carries the given line spacing along with the
 * label's current alignment and font.
 */
#include "App/UILabelExtension.h"

void setLineSpacing(UILabel& label, double lineSpacing, double lineHeightMultiple) {
    if (!label.text()) return;
    // Attributes the existing runs already have are kept; only the four set below are overwritten.
    AttributedString text = label.attributedText() ? *label.attributedText() : AttributedString(*label.text());
    auto alignment = label.textAlignment;
    auto font = label.font;
    text.updateAttributes([&](TextAttributes& attributes) {
        attributes.lineSpacing = lineSpacing;
        attributes.alignment = alignment;
        attributes.fontName = font.fontName();
        attributes.fontSize = font.pointSize();
    });
    label.setAttributedText(text);
    label.lineHeightMultiple = lineHeightMultiple;
}
