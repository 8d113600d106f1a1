#include "uikit/UITextField.h"

#include "uikit/UIPasteboard.h"

size_t scalarLength(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

size_t byteOffset(const std::string& text, size_t scalarIndex) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (n == scalarIndex) return i;
        ++n;
    }
    return text.size();
}

namespace {
std::function<void(UITextField&)>& awakeHook() {
    static std::function<void(UITextField&)> hook;
    return hook;
}
}  // namespace

void UITextField::setAwakeFromNibHook(std::function<void(UITextField&)> hook) { awakeHook() = std::move(hook); }

void UITextField::awakeFromNib() {
    UIControl::awakeFromNib();
    if (auto hook = awakeHook()) hook(*this);
}

bool UITextField::isViewShown(UITextFieldViewMode mode) const {
    switch (mode) {
        case UITextFieldViewMode::always: return true;
        case UITextFieldViewMode::whileEditing: return editing_;
        case UITextFieldViewMode::unlessEditing: return !editing_;
        default: return false;
    }
}

CGRect UITextField::leftViewRect(const CGRect& bounds) const {
    if (!leftView || !isViewShown(leftViewMode)) return CGRect(bounds.origin.x, bounds.origin.y, 0, bounds.size.height);
    auto size = leftView->bounds().size;
    return CGRect(bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

CGRect UITextField::rightViewRect(const CGRect& bounds) const {
    if (!rightView || !isViewShown(rightViewMode)) return CGRect(bounds.origin.x + bounds.size.width, bounds.origin.y, 0, bounds.size.height);
    auto size = rightView->bounds().size;
    return CGRect(bounds.origin.x + bounds.size.width - size.width, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width,
                  size.height);
}

CGRect UITextField::textRect(const CGRect& bounds) const {
    double left = leftViewRect(bounds).size.width;
    double right = rightViewRect(bounds).size.width;
    double inset = borderStyle == UITextBorderStyle::none ? 0 : 7;
    return CGRect(bounds.origin.x + left + inset, bounds.origin.y, bounds.size.width - left - right - 2 * inset, bounds.size.height);
}

CGRect UITextField::placeholderRect(const CGRect& bounds) const { return textRect(bounds); }
CGRect UITextField::editingRect(const CGRect& bounds) const { return textRect(bounds); }

bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate.lock())
        if (!d->textFieldShouldBeginEditing(*this)) return false;
    return UIControl::becomeFirstResponder();
}

bool UITextField::resignFirstResponder() {
    if (!isFirstResponder()) return true;
    if (auto d = delegate.lock())
        if (!d->textFieldShouldEndEditing(*this)) return false;
    return UIControl::resignFirstResponder();
}

void UITextField::didBecomeFirstResponder() {
    editing_ = true;
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActions(UIControlEventEditingDidBegin);
}

void UITextField::didResignFirstResponder() {
    editing_ = false;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActions(UIControlEventEditingDidEnd);
}

bool UITextField::replace(NSRange range, const std::string& replacement) {
    size_t length = scalarLength(text_);
    if (range.location > length || range.location + range.length > length) return false;
    if (auto d = delegate.lock())
        if (!d->shouldChangeCharacters(*this, range, replacement)) return false;
    size_t from = byteOffset(text_, range.location);
    size_t to = byteOffset(text_, range.location + range.length);
    text_ = text_.substr(0, from) + replacement + text_.substr(to);
    sendActions(UIControlEventEditingChanged);
    return true;
}

bool UITextField::insertText(const std::string& text) { return replace(NSRange{scalarLength(text_), 0}, text); }

bool UITextField::deleteBackward() {
    size_t length = scalarLength(text_);
    // The keyboard asks about an empty range when nothing is left to delete.
    return replace(length == 0 ? NSRange{0, 0} : NSRange{length - 1, 1}, "");
}

void UITextField::endTracking(bool inside) {
    if (inside) becomeFirstResponder();
    UIControl::endTracking(inside);
}

void UITextField::typeText(const std::string& text) {
    if (!isFirstResponder()) becomeFirstResponder();
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && (static_cast<unsigned char>(text[next]) & 0xC0) == 0x80) ++next;
        // Keys reach whichever field has the focus now; once no field has
        // it, the keyboard is down and the rest goes nowhere.
        auto focused = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
        if (!focused) return;
        focused->insertText(text.substr(i, next - i));
        i = next;
    }
}

void UITextField::pressReturn() {
    bool allowed = true;
    if (auto d = delegate.lock()) allowed = d->textFieldShouldReturn(*this);
    if (allowed) sendActions(UIControlEventEditingDidEndOnExit);
}

bool UITextField::canPerformAction(const std::string& action, const NSObjectPtr& sender) const {
    if (action == UIAction::paste) return isEnabled() && UIPasteboard::general().hasStrings();
    if (action == UIAction::copy || action == UIAction::cut) return !isSecureTextEntry && !text_.empty();
    if (action == UIAction::select || action == UIAction::selectAll) return !text_.empty();
    return UIControl::canPerformAction(action, sender);
}

bool UITextField::paste(const NSObjectPtr& sender) {
    if (!canPerformAction(UIAction::paste, sender)) return false;
    return insertText(*UIPasteboard::general().string);
}

void UITextField::declareConnections(Connections& c) {
    UIControl::declareConnections(c);
    c.action(UIAction::paste, [this](const NSObjectPtr& sender) { paste(sender); });
}

void UITextField::describe(DumpFields& fields) const {
    UIControl::describe(fields);
    fields.emplace_back("text", "\"" + text_ + "\"");
    if (placeholder) fields.emplace_back("placeholder", "\"" + *placeholder + "\"");
    fields.emplace_back("font", font.fontName() + " " + numberText(font.pointSize()));
    if (textColor) fields.emplace_back("color", hexString(textColor->resolved(traitCollection().userInterfaceStyle)));
    if (textAlignment != NSTextAlignment::natural) fields.emplace_back("align", alignmentText(textAlignment));
    if (!textContentType.empty()) fields.emplace_back("content", textContentType);
    if (editing_) fields.emplace_back("editing", "true");
}
