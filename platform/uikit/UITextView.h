#pragma once

#include <cstddef>
#include <functional>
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

// Finds the character of a text view's text under a point of the view: the
// byte offset into text(), or none off the text. The renderer installs one
// that sets the text as it draws it; until then no link can be tapped.
using TextViewLocator = std::function<std::optional<std::size_t>(const UITextView&, const CGPoint&)>;
void setTextViewLocator(TextViewLocator locator);
// The height of a text view's text set in its width, as it is drawn. The
// renderer installs one that sets the text as it draws it; without it (or
// when it answers none) the text is measured in the view's font.
using TextViewMeasurer = std::function<std::optional<double>(const UITextView&)>;
void setTextViewMeasurer(TextViewMeasurer measurer);

// Multi-line text, editable or not, scrolled within its bounds: its content is
// its text. A tap on a text view that can be edited makes it the first
// responder; a tap on a link of one that cannot offers the link to the
// delegate, then hands it to the application. Typing and deleting happen at
// the end, which typing keeps in view.
class UITextView : public UIScrollView, public UITextInputTraits {
public:
    using super = UIScrollView;
    UITextView() { isScrollEnabled = true; }
    explicit UITextView(const CGRect& frame) : UITextView() { setFrame(frame); }

    const std::string& text() const { return text_; }
    // The text's length in Unicode scalars, kept as it changes.
    size_t length() const { return length_; }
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
    // The keyboard's delete key: the last character as a person sees it goes,
    // when the delegate agrees.
    bool deleteBackward();

    // The link of the attributed text under point (view coordinates).
    std::optional<std::string> linkAt(const CGPoint& point) const;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;

    CGSize sizeThatFits(const CGSize& size) const override;
    // The content is as tall as the text set in the view's width, measured
    // when a drag, an edit or the offset needs it.
    void layoutSubviews() override;
    void describe(DumpFields& fields) const override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void layoutContentIfNeeded() override;

private:
    // After the text changed: with an edit of the keyboard, the end in view,
    // as the caret is there.
    void textChanged(bool edited);

    std::string text_;
    size_t length_ = 0;
    std::optional<AttributedString> attributedText_;
    bool contentMeasured_ = false;
};
