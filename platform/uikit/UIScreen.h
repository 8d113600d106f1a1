#pragma once

#include "uikit/Geometry.h"
#include "uikit/UITraitCollection.h"

// The device's screen: its size and the system's interface style, which
// tests set in place of the phone's settings.
class UIScreen {
public:
    static UIScreen& main();

    CGRect bounds() const;
    double scale() const;
    UITraitCollection traitCollection() const;
    void setSystemInterfaceStyle(UIUserInterfaceStyle style) { systemStyle_ = style; }
    // Back to the light system style.
    void reset() { systemStyle_ = UIUserInterfaceStyle::light; }

private:
    UIScreen() = default;
    UIUserInterfaceStyle systemStyle_ = UIUserInterfaceStyle::light;
};
