#pragma once

#include "uikit/UITraitCollection.h"

// What a screen may ask of the app's navigation. The shell hands it to the
// screens it builds (held weakly), so no screen reaches for the shared router.
class RouterProtocol {
public:
    virtual ~RouterProtocol() = default;
    // A new tab bar on tab index replaces the window's root.
    virtual void rootTabBarScreenVCWithIndex(int index) = 0;
    // A new tab bar on the first tab after the layout direction flipped.
    virtual void rebuildRoot(UISemanticContentAttribute attribute) = 0;
    // Both do nothing unless the tab bar is on view.
    virtual void selectTab(int index) = 0;
    virtual void updateTabTitles() = 0;
    // Whether the window holds the tab bar with the main screen first on its home tab.
    virtual bool mainScreenIsShown() const = 0;
};
