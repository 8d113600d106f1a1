#include "uikit/UITextView.h"

#include "uikit/CharacterBreaks.h"
#include "uikit/UIApplication.h"
#include "uikit/UITextField.h"

namespace {
TextViewLocator& locator() {
    static TextViewLocator shared;
    return shared;
}

TextViewMeasurer& measurer() {
    static TextViewMeasurer shared;
    return shared;
}

// A text container pads the line this much on each side.
constexpr double lineFragmentPadding = 5;
}  // namespace

void setTextViewLocator(TextViewLocator l) { locator() = std::move(l); }
void setTextViewMeasurer(TextViewMeasurer m) { measurer() = std::move(m); }

void UITextView::setText(std::optional<std::string> text) {
    MainThreadChecker::check("UITextView::setText");
    text_ = text.value_or("");
    length_ = scalarLength(text_);
    attributedText_.reset();
    textChanged(false);
}

void UITextView::setAttributedText(std::optional<AttributedString> text) {
    attributedText_ = std::move(text);
    text_ = attributedText_ ? attributedText_->string() : "";
    length_ = scalarLength(text_);
    textChanged(false);
}

bool UITextView::insertText(const std::string& text) {
    NSRange range{length_, 0};
    if (auto d = delegate.lock())
        if (!d->shouldChangeText(*this, range, text)) return false;
    text_ += text;
    length_ += scalarLength(text);
    attributedText_.reset();
    textChanged(true);
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    return true;
}

bool UITextView::deleteBackward() {
    if (length_ == 0) return false;
    const size_t start = CharacterBreaks::lastCharacterStart(text_);
    const size_t scalars = scalarLength(text_.substr(start));
    if (auto d = delegate.lock())
        if (!d->shouldChangeText(*this, NSRange{length_ - scalars, scalars}, "")) return false;
    // The delegate may have changed the text.
    text_.erase(CharacterBreaks::lastCharacterStart(text_));
    length_ = scalarLength(text_);
    attributedText_.reset();
    textChanged(true);
    if (auto d = delegate.lock()) d->textViewDidChange(*this);
    return true;
}

void UITextView::textChanged(bool edited) {
    contentMeasured_ = false;
    // The text is measured only when something needs its size: an edit of
    // the keyboard, which keeps the end in view, an offset that less text may
    // leave past the end, a drag. A text view only shown measures nothing,
    // so a start without drawing loads no renderer for it.
    if (edited || contentOffset() != CGPoint{}) layoutContentIfNeeded();
    if (!edited) return;
    // The end of the content, its bottom inset with it.
    scrollRectToVisible(CGRect(0, contentSize.height - 1, 1, 1), false);
}

void UITextView::layoutContentIfNeeded() {
    if (contentMeasured_) return;
    contentMeasured_ = true;
    const CGSize size = bounds().size;
    std::optional<double> height;
    if (text_.empty()) height = 0;
    if (!height && measurer()) height = measurer()(*this);
    if (!height) {
        const double width = size.width - textContainerInset.left - textContainerInset.right - 2 * lineFragmentPadding;
        height = width > 0 ? measureText(text_, font, width, 0).height : 0;
    }
    contentSize = CGSize{size.width, *height + textContainerInset.top + textContainerInset.bottom};
    const CGPoint offset = clampedOffset(contentOffset());
    if (offset != contentOffset()) setContentOffset(offset);
}

void UITextView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // A new width sets the text in other lines.
    contentMeasured_ = false;
    if (contentOffset() != CGPoint{}) layoutContentIfNeeded();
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
    // A finger lifted on it, not one that dragged (a pan took that over).
    if (isEditable && !touches.empty() && bounds().contains(touches.front()->location(this))) {
        becomeFirstResponder();
        return;
    }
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
    double padding = 2 * lineFragmentPadding + textContainerInset.left + textContainerInset.right;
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
    describeOffset(fields);
    // Before the text, which may run over several lines.
    if (isFirstResponder()) fields.emplace_back("editing", "true");
    fields.emplace_back("text", "\"" + text_ + "\"");
    fields.emplace_back("font", font.fontName() + " " + numberText(font.pointSize()));
    if (textColor) fields.emplace_back("color", hexString(textColor->resolved(traitCollection().userInterfaceStyle)));
    if (textAlignment != NSTextAlignment::natural) fields.emplace_back("align", alignmentText(textAlignment));
    if (!isEditable) fields.emplace_back("editable", "false");
}
