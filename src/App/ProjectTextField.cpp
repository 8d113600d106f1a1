/*
 * Sets up a borderless field with white text and a dark keyboard that turns off spelling,
 * correction and smart edits, and hides paste from its edit actions. Its other actions are left to
 * UITextField.
 */
#include "App/ProjectTextField.h"

void ProjectTextField::awakeFromNib() {
    UITextField::awakeFromNib();
    borderStyle = UITextBorderStyle::none;
    textColor = UIColor::white();
    autocapitalizationType = UITextAutocapitalizationType::sentences;
    smartDashesType = UITextSmartDashesType::no;
    smartQuotesType = UITextSmartQuotesType::no;
    smartInsertDeleteType = UITextSmartInsertDeleteType::no;
    spellCheckingType = UITextSpellCheckingType::no;
    autocorrectionType = UITextAutocorrectionType::no;
    keyboardAppearance = UIKeyboardAppearance::dark;
}

// Only paste is refused; every other action gets UITextField's answer.
bool ProjectTextField::canPerformAction(const std::string& action, const NSObjectPtr& sender) const {
    if (action == UIAction::paste) return false;
    return UITextField::canPerformAction(action, sender);
}
