/*
 * Implements a single-line text field that stores its text as UTF-8 and counts its length in
 * Unicode scalars. Every edit goes through replace, which trims to maximumLength, asks the
 * delegate and then maps scalar indices to byte offsets; insertText, deleteBackward, typeText and
 * paste all lead into it. Focus changes ask the delegate before passing on to the responder chain,
 * and the did-become and did-resign callbacks set the editing flag that the side views' modes and
 * rectangles depend on.
 */
#include "uikit/UITextField.h"

#include "uikit/CharacterBreaks.h"
#include "uikit/UIPasteboard.h"

namespace {
// A byte that continues a UTF-8 sequence rather than starting a scalar.
bool continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// Counts UTF-8 lead bytes, so each scalar counts once whatever its byte length: a two-byte é
// followed by 'a' gives 2.
size_t scalarLength(const std::string& text) {
    size_t n = 0;
    for (char c : text)
        if (!continues(c)) ++n;
    return n;
}

// The byte where scalar number scalarIndex starts; an index at or past the scalar count gives
// text.size(), the end of the string.
size_t byteOffset(const std::string& text, size_t scalarIndex) {
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (continues(text[i])) continue;
        if (n == scalarIndex) return i;
        ++n;
    }
    return text.size();
}

namespace {
// A function-local static, so one hook is shared by every text field and is made on first use.
std::function<void(UITextField&)>& awakeHook() {
    static std::function<void(UITextField&)> hook;
    return hook;
}
}  // namespace

void UITextField::setAwakeFromNibHook(std::function<void(UITextField&)> hook) { awakeHook() = std::move(hook); }

void UITextField::awakeFromNib() {
    UIControl::awakeFromNib();
    // Runs after the base class's awakeFromNib, and only when a hook has been set.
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
    // An absent or hidden left view gives a zero-width rect at the left edge, so textRect reserves
    // nothing for it.
    if (!leftView || !isViewShown(leftViewMode)) return CGRect(bounds.origin.x, bounds.origin.y, 0, bounds.size.height);
    auto size = leftView->bounds().size;
    return CGRect(bounds.origin.x, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

CGRect UITextField::rightViewRect(const CGRect& bounds) const {
    // An absent or hidden right view gives a zero-width rect at the right edge.
    if (!rightView || !isViewShown(rightViewMode)) return CGRect(bounds.origin.x + bounds.size.width, bounds.origin.y, 0, bounds.size.height);
    auto size = rightView->bounds().size;
    return CGRect(bounds.origin.x + bounds.size.width - size.width, bounds.origin.y + (bounds.size.height - size.height) / 2, size.width,
                  size.height);
}

CGRect UITextField::textRect(const CGRect& bounds) const {
    double left = leftViewRect(bounds).size.width;
    double right = rightViewRect(bounds).size.width;
    // Width 200, a 20-wide left view, no right view and a border put the text at x 27, 166 wide.
    double inset = borderStyle == UITextBorderStyle::none ? 0 : 7;
    return CGRect(bounds.origin.x + left + inset, bounds.origin.y, bounds.size.width - left - right - 2 * inset, bounds.size.height);
}

CGRect UITextField::placeholderRect(const CGRect& bounds) const { return textRect(bounds); }
CGRect UITextField::editingRect(const CGRect& bounds) const { return textRect(bounds); }

// An already focused field succeeds without asking the delegate; the delegate can refuse only a
// new start of editing.
bool UITextField::becomeFirstResponder() {
    if (isFirstResponder()) return true;
    if (!canBecomeFirstResponder()) return false;
    if (auto d = delegate.lock())
        if (!d->textFieldShouldBeginEditing(*this)) return false;
    return UIControl::becomeFirstResponder();
}

bool UITextField::resignFirstResponder() {
    // An unfocused field succeeds at once; only a focused one lets the delegate refuse to end
    // editing.
    if (!isFirstResponder()) return true;
    if (auto d = delegate.lock())
        if (!d->textFieldShouldEndEditing(*this)) return false;
    return UIControl::resignFirstResponder();
}

void UITextField::didBecomeFirstResponder() {
    // The flag changes before the delegate and targets are told, so they already see the field as
    // editing.
    editing_ = true;
    if (auto d = delegate.lock()) d->textFieldDidBeginEditing(*this);
    sendActions(UIControlEventEditingDidBegin);
}

void UITextField::didResignFirstResponder() {
    // Cleared before the delegate and targets are told, so they already see editing as over.
    editing_ = false;
    if (auto d = delegate.lock()) d->textFieldDidEndEditing(*this);
    sendActions(UIControlEventEditingDidEnd);
}

void UITextField::setText(std::optional<std::string> text) {
    text_ = text.value_or("");
    length_ = scalarLength(text_);
}

size_t UITextField::byteOffsetOf(size_t scalarIndex) const {
    // Works from the nearer end: up to half the length it counts forward, otherwise it steps back
    // over whole scalars from the end, so with length 10 index 8 walks back only 2.
    if (scalarIndex <= length_ / 2) return byteOffset(text_, scalarIndex);
    size_t offset = text_.size();
    for (size_t back = length_ - scalarIndex; back > 0 && offset > 0; --back) {
        --offset;
        while (offset > 0 && continues(text_[offset])) --offset;
    }
    return offset;
}

bool UITextField::replace(NSRange range, const std::string& offered) {
    // The range is in scalars and must lie inside the current text, or nothing changes.
    if (range.location > length_ || range.location + range.length > length_) return false;
    std::string replacement = offered;
    if (maximumLength) {
        const size_t kept = length_ - range.length;
        // With maximumLength 5 and length 4, replacing 1 scalar keeps 3 and leaves room for 2, so
        // a 4-scalar offer is cut to its first 2; with no room a non-empty offer is refused, while
        // an empty one still deletes.
        const size_t room = *maximumLength > kept ? *maximumLength - kept : 0;
        if (scalarLength(replacement) > room) {
            if (room == 0 && !replacement.empty()) return false;
            replacement.resize(byteOffset(replacement, room));
        }
    }
    if (auto d = delegate.lock())
        if (!d->shouldChangeCharacters(*this, range, replacement)) return false;
    // The delegate may have changed the text, so the range is placed again.
    if (range.location > length_ || range.location + range.length > length_) return false;
    size_t from = byteOffsetOf(range.location);
    size_t to = byteOffsetOf(range.location + range.length);
    text_.replace(from, to - from, replacement);
    // The length is updated from the range and the replacement rather than counted again over the
    // whole text.
    length_ = length_ - range.length + scalarLength(replacement);
    sendActions(UIControlEventEditingChanged);
    return true;
}

// Appends at the end of the text, through the same limits and delegate check as any edit.
bool UITextField::insertText(const std::string& text) { return replace(NSRange{length_, 0}, text); }

bool UITextField::deleteBackward() {
    // The keyboard asks about an empty range when nothing is left to delete.
    if (length_ == 0) return replace(NSRange{0, 0}, "");
    // One character as a person sees it goes, whatever code points make it.
    const size_t scalars = scalarLength(text_.substr(CharacterBreaks::lastCharacterStart(text_)));
    // For text ending in a character made of two scalars, the tail from its first byte counts 2
    // and both are removed.
    return replace(NSRange{length_ - scalars, scalars}, "");
}

void UITextField::endTracking(bool inside) {
    if (inside) becomeFirstResponder();
    UIControl::endTracking(inside);
}

// The text goes in one scalar at a time, a lead byte with its continuation bytes, as separate key
// presses.
void UITextField::typeText(const std::string& text) {
    if (!isFirstResponder()) becomeFirstResponder();
    for (size_t i = 0; i < text.size();) {
        size_t next = i + 1;
        while (next < text.size() && continues(text[next])) ++next;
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
    // EditingDidEndOnExit is sent only when the delegate agrees or there is none; focus is not
    // given up here.
    if (allowed) sendActions(UIControlEventEditingDidEndOnExit);
}

bool UITextField::canPerformAction(const std::string& action, const NSObjectPtr& sender) const {
    if (action == UIAction::paste) return isEnabled() && UIPasteboard::general().hasStrings();
    // Secure entry blocks copy and cut, while select and selectAll still need only some text.
    if (action == UIAction::copy || action == UIAction::cut) return !isSecureTextEntry && !text_.empty();
    if (action == UIAction::select || action == UIAction::selectAll) return !text_.empty();
    return UIControl::canPerformAction(action, sender);
}

bool UITextField::paste(const NSObjectPtr& sender) {
    if (!canPerformAction(UIAction::paste, sender)) return false;
    // The pasteboard string is read only after canPerformAction has checked the field is enabled
    // and the pasteboard has strings.
    return insertText(*UIPasteboard::general().string);
}

void UITextField::declareConnections(Connections& c) {
    UIControl::declareConnections(c);
    // The paste action is routed to this field, and paste's result is dropped.
    c.action(UIAction::paste, [this](const NSObjectPtr& sender) { paste(sender); });
}

void UITextField::describe(DumpFields& fields) const {
    UIControl::describe(fields);
    // The text is always listed, in quotes, even when empty; editing is listed only while it is
    // true.
    fields.emplace_back("text", "\"" + text_ + "\"");
    if (placeholder) fields.emplace_back("placeholder", "\"" + *placeholder + "\"");
    fields.emplace_back("font", font.fontName() + " " + numberText(font.pointSize()));
    if (textColor) fields.emplace_back("color", hexString(textColor->resolved(traitCollection().userInterfaceStyle)));
    if (textAlignment != NSTextAlignment::natural) fields.emplace_back("align", alignmentText(textAlignment));
    if (!textContentType.empty()) fields.emplace_back("content", textContentType);
    if (editing_) fields.emplace_back("editing", "true");
}
