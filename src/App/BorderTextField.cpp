/*
 * Styles a bordered input field when a layout file loads it, and recolours its border afterwards.
 * awakeFromNib gives the neutral border, and updateBorder picks red or the colour of the current
 * appearance.
 */
#include "App/BorderTextField.h"

#include "App/AppThemeManager.h"
#include "App/UIViewExtension.h"

void BorderTextField::awakeFromNib() {
    UITextField::awakeFromNib();
    // This first border uses the neutral "borderColor" whatever the style; only updateBorder
    // follows the appearance.
    setBorder(*this, UIColor::named("borderColor"), 8, 1);
    borderStyle = UITextBorderStyle::none;
    double height = frame().size.height;
    // Blank side views as tall as the field; they are sized from the frame when the field loads,
    // so later height changes are not followed.
    leftView = std::make_shared<UIView>(CGRect(0, 0, 15, height));
    leftViewMode = UITextFieldViewMode::always;
    rightView = std::make_shared<UIView>(CGRect(0, 0, 15, height));
    rightViewMode = UITextFieldViewMode::always;
    font = UIFont::named("Roboto-Regular", 17).value_or(UIFont::systemFont(17));
    textColor = UIColor::named("SubText");
    setBackgroundColor(UIColor::named("backgroundControls"));
}

// The error state always wins. After that, dark or light picks its colour, and any other style
// falls back to "borderColor".
std::optional<UIColor> BorderTextField::borderColor(bool error) {
    if (error) return UIColor::named("RedProject");
    switch (AppThemeManager::shared().currentStyle()) {
        case UIUserInterfaceStyle::dark: return UIColor::named("borderDark");
        case UIUserInterfaceStyle::light: return UIColor::named("borderLight");
        default: return UIColor::named("borderColor");
    }
}

void BorderTextField::updateBorder(bool error) { setBorder(*this, borderColor(error), 8, 1); }
