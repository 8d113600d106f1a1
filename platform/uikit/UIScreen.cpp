/*
 * Answers screen size and scale from the current device's description, and builds the trait
 * collection from the style tests set, always left to right.
 */
#include "uikit/UIScreen.h"

#include "foundation/Device.h"

UIScreen& UIScreen::main() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const {
    const auto& size = Device::current().screenSize;
    return CGRect(0, 0, size.width, size.height);
}

double UIScreen::scale() const { return Device::current().screenScale; }

UITraitCollection UIScreen::traitCollection() const { return UITraitCollection{systemStyle_, UIUserInterfaceLayoutDirection::leftToRight}; }
