#pragma once

#include <memory>

#include "uikit/UITraitCollection.h"
#include "uikit/UIWindow.h"

class MainTabBarVC;

// Owns the app's one window and decides what fills it: the splash screen
// first, then the tab bar inside a navigation controller whose bar is hidden.
class Router {
public:
    // Created on first use, with its window; lives for the whole run.
    static Router& shared();
    // A router with a new full-screen window (tests make their own).
    Router();

    // Never cleared.
    const std::shared_ptr<UIWindow> window;

    void rootSplashScreenVC();
    // A new tab bar on tab index replaces the root, laid out for the app language.
    void rootTabBarScreenVCWithIndex(int index);
    // A new tab bar on the first tab after the layout direction flipped.
    void rebuildRoot(UISemanticContentAttribute attribute);
    // Both do nothing unless the tab bar is the root's first screen.
    void selectTab(int index);
    void updateTabTitles();

private:
    std::shared_ptr<MainTabBarVC> tabBar() const;
    void removeOldRoot();
    void installRoot(int index);
};
