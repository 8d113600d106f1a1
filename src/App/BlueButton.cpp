/*
 * Styles the button after a layout file loads it: a clear rounded border, a blue fill and a white,
 * centred title that wraps.
 */
#include "App/BlueButton.h"

#include "App/UIViewExtension.h"

void BlueButton::awakeFromNib() {
    UIButton::awakeFromNib();
    setBorder(*this, UIColor::clear(), 8, 0);
    setBackgroundColor(UIColor::named("ButtonBlue"));
    setTitleColor(UIColor::white(), UIControlStateNormal);
    // The bold system font of the same size is used when the bundle has no Roboto-Bold.
    titleLabel().font = UIFont::named("Roboto-Bold", 17).value_or(UIFont::boldSystemFont(17));
    titleLabel().numberOfLines = 0;
    titleLabel().textAlignment = NSTextAlignment::center;
    titleEdgeInsets = UIEdgeInsets{0, 5, 0, 5};
}
