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
    // What the status bar and the home indicator cover (windows take these
    // unless given their own). The default is the default device's.
    UIEdgeInsets safeAreaInsets() const { return safeAreaInsets_; }
    void setSafeAreaInsets(const UIEdgeInsets& insets) { safeAreaInsets_ = insets; }
    static constexpr UIEdgeInsets defaultSafeAreaInsets{59, 0, 34, 0};
    // Back to the light system style and the default insets.
    void reset() {
        systemStyle_ = UIUserInterfaceStyle::light;
        safeAreaInsets_ = defaultSafeAreaInsets;
    }

private:
    UIScreen() = default;
    UIUserInterfaceStyle systemStyle_ = UIUserInterfaceStyle::light;
    UIEdgeInsets safeAreaInsets_ = defaultSafeAreaInsets;
};
