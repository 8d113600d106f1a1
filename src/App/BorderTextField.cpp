#include "App/BorderTextField.h"

#include "App/AppThemeManager.h"
#include "App/UIViewExtension.h"

void BorderTextField::awakeFromNib() {
    UITextField::awakeFromNib();
    setBorder(*this, UIColor::named("borderColor"), 8, 1);
    borderStyle = UITextBorderStyle::none;
    double height = frame().size.height;
    leftView = std::make_shared<UIView>(CGRect(0, 0, 15, height));
    leftViewMode = UITextFieldViewMode::always;
    rightView = std::make_shared<UIView>(CGRect(0, 0, 15, height));
    rightViewMode = UITextFieldViewMode::always;
    font = UIFont::named("Roboto-Regular", 17).value_or(UIFont::systemFont(17));
    textColor = UIColor::named("SubText");
    setBackgroundColor(UIColor::named("backgroundControls"));
}

void BorderTextField::updateBorder(bool error) {
    std::string name;
    if (error) {
        name = "RedProject";
    } else {
        switch (AppThemeManager::shared().currentStyle()) {
            case UIUserInterfaceStyle::dark: name = "borderDark"; break;
            case UIUserInterfaceStyle::light: name = "borderLight"; break;
            default: name = "borderColor"; break;
        }
    }
    setBorder(*this, UIColor::named(name), 8, 1);
}
