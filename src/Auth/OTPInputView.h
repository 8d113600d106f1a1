#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Auth/OTPInputModel.h"
#include "Auth/OTPTextField.h"
#include "Auth/OTPViewDelegate.h"
#include "uikit/UIFont.h"
#include "uikit/UIStackView.h"
#include "uikit/UITextField.h"

// The row of one-character fields the mailed code is typed into. Typing moves
// the focus on, the delete key in an empty field moves it back, a pasted or
// auto-filled code spreads over the fields, and the delegate hears a whole
// code, an incomplete one and the start of editing. The fields are built when
// the view is loaded from a layout file, from the settings it was given there.
class OTPInputView : public UIView, public UITextFieldDelegate {
public:
    using super = UIView;
    OTPInputView();
    explicit OTPInputView(const CGRect& frame);

    // Given to each field as it is built.
    double borderWidth = 1.0;
    std::optional<UIColor> borderColour;
    // The number of fields and the length of a whole code; below 1 counts as 1.
    int maximumDigits = 4;
    std::optional<UIColor> textColor;
    UIFont font;

    std::weak_ptr<OTPViewDelegate> delegateOTP() const { return model_.delegate; }
    void setDelegateOTP(std::weak_ptr<OTPViewDelegate> delegate) { model_.delegate = std::move(delegate); }

    // The fields in tag order: the field with tag i holds the i-th character.
    const std::vector<std::shared_ptr<OTPTextField>>& fields() const { return fields_; }

    void awakeFromNib() override;
    // Builds the row anew, replacing one built before.
    virtual void setupFields();
    virtual void setupTextField(OTPTextField& field);
    // Editing events of the first field: a code the keyboard filled in there as
    // one text is spread over the fields.
    virtual void textFieldDidChange(const NSObjectPtr& sender);
    // Joins the fields and tells the delegate.
    void collectCode();

    bool shouldChangeCharacters(UITextField& field, NSRange range, const std::string& replacement) override;
    void textFieldDidBeginEditing(UITextField& field) override;

protected:
    void declareConnections(Connections& c) override;

private:
    void apply(const OTPInputModel::Effect& effect);
    // The fields show the model's characters and keyboard.
    void showModel();

    OTPInputModel model_;
    std::vector<std::shared_ptr<OTPTextField>> fields_;
    std::shared_ptr<UIStackView> row_;
};
