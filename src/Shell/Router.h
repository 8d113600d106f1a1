#pragma once

#include <memory>

#include "App/RouterProtocol.h"
#include "uikit/UITraitCollection.h"
#include "uikit/UIWindow.h"

class MainTabBarVC;

// Owns the app's one window and decides what fills it: the splash screen
// first, then the tab bar inside a navigation controller whose bar is hidden.
// It builds the screens it shows and hands them itself as their navigation.
class Router : public RouterProtocol, public std::enable_shared_from_this<Router> {
public:
    // Created on first use, with its window; lives for the whole run.
    static Router& shared();
    // A router with a new full-screen window; always made with std::make_shared.
    Router();

    // Never cleared.
    const std::shared_ptr<UIWindow> window;

    void rootSplashScreenVC();
    // A new tab bar on tab index replaces the root, laid out for the app language.
    void rootTabBarScreenVCWithIndex(int index) override;
    void rebuildRoot(UISemanticContentAttribute attribute) override;
    // Both do nothing unless the tab bar is the root's first screen.
    void selectTab(int index) override;
    void updateTabTitles() override;
    bool mainScreenIsShown() const override;

private:
    std::shared_ptr<MainTabBarVC> tabBar() const;
    void removeOldRoot();
    void installRoot(int index);
};
