#include "uikit/UITextView.h"

#include "uikit/UIApplication.h"
#include "uikit/UITextField.h"

namespace {
TextViewLocator& locator() {
    static TextViewLocator shared;
    return shared;
}
}  // namespace

void setTextViewLocator(TextViewLocator l) { locator() = std::move(l); }

void UITextView::setText(std::optional<std::string> text) {
    MainThreadChecker::check("UITextView::setText");
    text_ = text.value_or("");
    attributedText_.reset();
}

void UITextView::setAttributedText(std::optional<AttributedString> text) {
    attributedText_ = std::move(text);
    text_ = attributedText_ ? attributedText_->string() : "";
}

bool UITextView::insertText(const std::string& text) {
    NSRange range{scalarLength(text_), 0};
    if (auto d = delegate.lock())
        if (!d->shouldChangeText(*this, range, text)) return false;
    text_ += text;
    attributedText_.reset();
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    return true;
}

bool UITextView::deleteBackward() {
    const size_t length = scalarLength(text_);
    if (length == 0) return false;
    const NSRange range{length - 1, 1};
    if (auto d = delegate.lock())
        if (!d->shouldChangeText(*this, range, "")) return false;
    text_.erase(byteOffset(text_, length - 1));
    attributedText_.reset();
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    return true;
}

std::optional<std::string> UITextView::linkAt(const CGPoint& point) const {
    if (!attributedText_ || !locator()) return std::nullopt;
    const auto offset = locator()(*this, point);
    if (!offset) return std::nullopt;
    std::size_t start = 0;
    for (const auto& run : attributedText_->runs()) {
        if (*offset < start + run.text.size()) return run.attributes.link;
        start += run.text.size();
    }
    return std::nullopt;
}

void UITextView::touchesEnded(const UITouchSet& touches, const UIEvent& event) {
    auto link = !isEditable && isSelectable && !touches.empty() ? linkAt(touches.front()->location(this)) : std::nullopt;
    if (!link) {
        UIScrollView::touchesEnded(touches, event);
        return;
    }
    auto d = delegate.lock();
    if (d && !d->shouldInteractWithURL(*this, *link)) return;
    if (auto url = URL::fromString(*link)) UIApplication::shared().open(*url);
}

CGSize UITextView::sizeThatFits(const CGSize& size) const {
    // A text container pads 5 points on each side of the line.
    double padding = 10 + textContainerInset.left + textContainerInset.right;
    double width = size.width > padding ? size.width - padding : 0;
    auto text = measureText(text_.empty() ? " " : text_, font, width, 0);
    double fittedWidth = size.width > 0 ? size.width : text.width + padding;
    return CGSize{fittedWidth, text.height + textContainerInset.top + textContainerInset.bottom};
}

void UITextView::didBecomeFirstResponder() {
    if (auto d = delegate.lock()) d->textViewDidBeginEditing(*this);
}

void UITextView::didResignFirstResponder() {
    if (auto d = delegate.lock()) d->textViewDidEndEditing(*this);
}

void UITextView::describe(DumpFields& fields) const {
    UIView::describe(fields);
    fields.emplace_back("text", "\"" + text_ + "\"");
    fields.emplace_back("font", font.fontName() + " " + numberText(font.pointSize()));
    if (textColor) fields.emplace_back("color", hexString(textColor->resolved(traitCollection().userInterfaceStyle)));
    if (textAlignment != NSTextAlignment::natural) fields.emplace_back("align", alignmentText(textAlignment));
    if (!isEditable) fields.emplace_back("editable", "false");
}
