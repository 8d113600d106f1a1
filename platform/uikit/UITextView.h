#pragma once

#include <memory>
#include <optional>
#include <string>

#include "uikit/UIFont.h"
#include "uikit/UILabel.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITextInputTraits.h"

class UITextView;

class UITextViewDelegate {
public:
    virtual ~UITextViewDelegate() = default;
    virtual bool shouldChangeText(UITextView&, NSRange, const std::string&) { return true; }
    virtual void textViewDidChange(UITextView&) {}
    virtual void textViewDidBeginEditing(UITextView&) {}
    virtual void textViewDidEndEditing(UITextView&) {}
    // A tap on a link of the attributed text; false keeps the system from opening it.
    virtual bool shouldInteractWithURL(UITextView&, const std::string&) { return true; }
};

// Multi-line text, editable or not.
class UITextView : public UIScrollView, public UITextInputTraits {
public:
    using super = UIScrollView;
    UITextView() { isScrollEnabled = true; }
    explicit UITextView(const CGRect& frame) : UITextView() { setFrame(frame); }

    const std::string& text() const { return text_; }
    void setText(std::optional<std::string> text);
    const std::optional<AttributedString>& attributedText() const { return attributedText_; }
    void setAttributedText(std::optional<AttributedString> text);

    UIFont font = UIFont::systemFont(12);
    std::optional<UIColor> textColor;
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    bool isEditable = true;
    bool isSelectable = true;
    UIEdgeInsets textContainerInset{8, 0, 8, 0};
    std::weak_ptr<UITextViewDelegate> delegate;

    bool canBecomeFirstResponder() const override { return isEditable; }
    // Typing as the keyboard does it; offered to the delegate first.
    bool insertText(const std::string& text);

    CGSize sizeThatFits(const CGSize& size) const override;
    void describe(DumpFields& fields) const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    std::string text_;
    std::optional<AttributedString> attributedText_;
};
