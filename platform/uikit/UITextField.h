#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "uikit/UIControl.h"
#include "uikit/UIFont.h"
#include "uikit/UILabel.h"
#include "uikit/UITextInputTraits.h"

class UITextField;

class UITextFieldDelegate {
public:
    virtual ~UITextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(UITextField&) { return true; }
    virtual void textFieldDidBeginEditing(UITextField&) {}
    virtual bool textFieldShouldEndEditing(UITextField&) { return true; }
    virtual void textFieldDidEndEditing(UITextField&) {}
    // range is in Unicode scalars of the current text.
    virtual bool shouldChangeCharacters(UITextField&, NSRange, const std::string&) { return true; }
    virtual bool textFieldShouldReturn(UITextField&) { return true; }
    virtual bool textFieldShouldClear(UITextField&) { return true; }
};

enum class UITextBorderStyle { none, line, bezel, roundedRect };
enum class UITextFieldViewMode { never, whileEditing, unlessEditing, always };

// A one-line text input with a delegate and editing events.
class UITextField : public UIControl, public UITextInputTraits {
public:
    using super = UIControl;
    using UIControl::UIControl;

    const std::string& text() const { return text_; }
    // The text's length in Unicode scalars, kept as it changes.
    size_t length() const { return length_; }
    // Sets the text as code does: no delegate question, no editing event.
    void setText(std::optional<std::string> text);
    std::optional<std::string> placeholder;
    std::optional<AttributedString> attributedPlaceholder;
    UIFont font = UIFont::systemFont(17);
    std::optional<UIColor> textColor;
    NSTextAlignment textAlignment = NSTextAlignment::natural;
    UITextBorderStyle borderStyle = UITextBorderStyle::none;
    std::shared_ptr<UIView> leftView;
    UITextFieldViewMode leftViewMode = UITextFieldViewMode::never;
    std::shared_ptr<UIView> rightView;
    UITextFieldViewMode rightViewMode = UITextFieldViewMode::never;
    UITextFieldViewMode clearButtonMode = UITextFieldViewMode::never;
    std::weak_ptr<UITextFieldDelegate> delegate;
    // The most Unicode scalars typing or pasting may leave in the field; a
    // change that would pass it keeps only what fits. None: no limit.
    std::optional<size_t> maximumLength;

    bool isEditing() const { return editing_; }
    bool canBecomeFirstResponder() const override { return isEnabled(); }

    // Rectangles inside bounds: the text, the placeholder, the text while editing.
    virtual CGRect textRect(const CGRect& bounds) const;
    virtual CGRect placeholderRect(const CGRect& bounds) const;
    virtual CGRect editingRect(const CGRect& bounds) const;
    CGRect leftViewRect(const CGRect& bounds) const;
    CGRect rightViewRect(const CGRect& bounds) const;

    // Editing as the keyboard does it: each change is offered to the delegate
    // first and sends editing-changed when made. Returns whether it was made.
    bool replace(NSRange range, const std::string& replacement);
    bool insertText(const std::string& text);
    // The keyboard's delete key; subclasses may do something else with it.
    virtual bool deleteBackward();
    // Types text one character at a time, taking the focus first. Like a
    // keyboard, each character goes to the text field that holds the focus
    // by then, so a field that hands the focus on passes the rest along; once
    // no field has it, the rest is dropped.
    void typeText(const std::string& text);
    // A bar shown above the keyboard while this field edits; none: no bar.
    std::shared_ptr<UIView> inputAccessoryView;
    // The Return key: asks the delegate and sends editing-did-end-on-exit.
    void pressReturn();

    // Runs the app's hook for text fields loaded from layout files (text direction).
    void awakeFromNib() override;
    static void setAwakeFromNibHook(std::function<void(UITextField&)> hook);

    bool canPerformAction(const std::string& action, const NSObjectPtr& sender) const override;
    // The edit menu's paste: inserts the pasteboard's text when allowed.
    bool paste(const NSObjectPtr& sender = nullptr);

    void describe(DumpFields& fields) const override;

protected:
    // A finger lifted on the field starts editing.
    void endTracking(bool inside) override;
    void declareConnections(Connections& c) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool isViewShown(UITextFieldViewMode mode) const;

private:
    // Where a scalar starts in text_; counted from the nearer end, so edits
    // at the end (typing, deleting) cost the same whatever the length.
    size_t byteOffsetOf(size_t scalarIndex) const;

    std::string text_;
    size_t length_ = 0;
    bool editing_ = false;
    bool askedToBegin_ = false;

public:
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;
};

size_t scalarLength(const std::string& text);
// Byte offset of the scalar at index (or the end).
size_t byteOffset(const std::string& text, size_t scalarIndex);
