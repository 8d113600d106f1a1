/*
 * Builds a row of OTPTextFields in a horizontal stack view and acts as each field's delegate.
 * Every edit goes to an OTPInputModel; then all fields are redrawn from it and the focus moves by
 * the returned Effect. The model holds the texts and the fields only show them, because every
 * change check is refused.
 */
#include "Auth/OTPInputView.h"

#include "App/AppThemeManager.h"
#include "App/UIViewExtension.h"
#include "foundation/StandardOutput.h"
#include "uikit/CharacterBreaks.h"

namespace {
// Falls back to the bold system font of the same size when the named font cannot be loaded.
UIFont codeFont() { return UIFont::named("Roboto-Regular", 20).value_or(UIFont::boldSystemFont(20)); }
}  // namespace

OTPInputView::OTPInputView() : OTPInputView(CGRect()) {}

OTPInputView::OTPInputView(const CGRect& frame)
    : UIView(frame), borderColour(UIColor::named("borderColor")), textColor(UIColor::named("MainText")), font(codeFont()) {}

void OTPInputView::awakeFromNib() {
    UIView::awakeFromNib();
    setupFields();
}

void OTPInputView::setupFields() {
    if (row_) row_->removeFromSuperview();
    fields_.clear();
    // The model is replaced so that it takes the current maximumDigits, which may have been set
    // from the layout file; the delegate is carried over so it is not lost.
    const auto delegate = model_.delegate;
    model_ = OTPInputModel(maximumDigits);
    model_.delegate = delegate;
    setBackgroundColor(UIColor::clear());

    // The stack fills the view's width and height and is centred in it; fillEqually gives each
    // field the same width, with 10 points between fields.
    row_ = std::make_shared<UIStackView>();
    addSubview(row_);
    row_->constrain(NSLayoutAttribute::width, 0, LayoutAnchor::superview(NSLayoutAttribute::width));
    row_->constrain(NSLayoutAttribute::centerX, 0, LayoutAnchor::superview());
    row_->constrain(NSLayoutAttribute::centerY, 0, LayoutAnchor::superview());
    row_->constrain(NSLayoutAttribute::height, 0, LayoutAnchor::superview(NSLayoutAttribute::height));
    row_->setAxis(UILayoutConstraintAxis::horizontal);
    row_->setAlignment(UIStackViewAlignment::fill);
    row_->setSpacing(10);
    row_->setDistribution(UIStackViewDistribution::fillEqually);

    auto self = std::static_pointer_cast<OTPInputView>(shared_from_this());
    for (int tag = 1; tag <= model_.maximumDigits(); ++tag) {
        auto field = std::make_shared<OTPTextField>();
        field->setTag(tag);
        // The first field takes a mailed code the keyboard offers; the
        // others a type that offers nothing to fill.
        field->textContentType = tag == 1 ? UITextContentType::oneTimeCode : UITextContentType::creditCardNumber;
        // Only the first field gets the editing-events action, which reaches textFieldDidChange
        // through the connection declared in declareConnections.
        if (tag == 1) field->addTarget(self, "textFieldDidChange:", UIControlEventAllEditingEvents);
        field->inputAccessoryView = std::make_shared<UIView>();
        // Named after the row, so a driver can find each field.
        if (!accessibilityIdentifier.empty()) field->accessibilityIdentifier = accessibilityIdentifier + "Field" + std::to_string(tag);
        row_->addArrangedSubview(field);
        fields_.push_back(field);
        setupTextField(*field);
    }
}

void OTPInputView::setupTextField(OTPTextField& field) {
    field.delegate = std::static_pointer_cast<OTPInputView>(shared_from_this());
    field.setBackgroundColor(UIColor::named("backgroundControls"));
    field.keyboardType = UIKeyboardType::numberPad;
    field.textAlignment = NSTextAlignment::center;
    field.layer().cornerRadius = 10;
    field.textColor = textColor;
    field.font = font;
    field.layer().borderColor = borderColour ? std::optional(borderColour->cgColor()) : std::nullopt;
    field.layer().borderWidth = borderWidth;
    field.placeholder = "0";
}

// showModel runs before apply, so the field that takes the focus already shows the model's text.
bool OTPInputView::shouldChangeCharacters(UITextField& field, NSRange, const std::string& replacement) {
    // The row applies every change itself; the field's own edit never happens.
    auto effect = model_.change(field.tag(), replacement);
    showModel();
    apply(effect);
    return false;
}

void OTPInputView::textFieldDidChange(const NSObjectPtr&) {
    // Acts only while the first field still offers one-time codes and its text is exactly a whole
    // code; typing a single character never gets past these checks.
    if (fields_.empty() || fields_.front()->textContentType != UITextContentType::oneTimeCode) return;
    const auto text = fields_.front()->text();
    if (CharacterBreaks::characters(text).size() != size_t(model_.maximumDigits())) return;
    model_.firstFieldChanged(text);
    showModel();
}

void OTPInputView::collectCode() {
    model_.collectCode();
    showModel();
}

void OTPInputView::textFieldDidBeginEditing(UITextField&) {
    StandardOutput::print("editing");
    model_.editingBegan();
    // The frame of the interface style in force, which also clears an error frame.
    std::string colour;
    switch (AppThemeManager::shared().currentStyle()) {
        case UIUserInterfaceStyle::dark: colour = "borderDark"; break;
        case UIUserInterfaceStyle::light: colour = "borderLight"; break;
        default: colour = "borderColor"; break;
    }
    // Every field's border is reset, not only the border of the field that began editing.
    for (const auto& field : fields_) setBorder(*field, UIColor::named(colour), 8, 1);
}

void OTPInputView::apply(const OTPInputModel::Effect& effect) {
    if (effect.focus) {
        // Tags start at 1, so tag i is fields_[i - 1]; the model only returns tags that name a
        // field.
        fields_[size_t(*effect.focus - 1)]->becomeFirstResponder();
    } else if (effect.endEditing) {
        // Resigns whichever field holds the keyboard.
        endEditing(true);
    }
}

void OTPInputView::showModel() {
    // After the first collection every field switches to the decimal pad; the keyboard type is set
    // together with the texts on each redraw.
    const auto keyboard = model_.usesDecimalPad() ? UIKeyboardType::decimalPad : UIKeyboardType::numberPad;
    for (const auto& field : fields_) {
        field->setText(model_.text(field->tag()));
        field->keyboardType = keyboard;
    }
}

void OTPInputView::declareConnections(Connections& c) {
    UIView::declareConnections(c);
    // Maps the selector string used in setupFields to textFieldDidChange.
    c.action("textFieldDidChange:", [this](const NSObjectPtr& sender) { textFieldDidChange(sender); });
}
