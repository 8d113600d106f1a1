/*
 * Switches what the app's window shows. rootSplashScreenVC installs the splash scene first.
 * rootTabBarScreenVCWithIndex and rebuildRoot later set the layout direction on appearance
 * proxies, dismiss the current root, install a new tab bar inside a navigation controller with a
 * hidden bar, and animate the swap. tabBar finds that tab bar again for selectTab, updateTabTitles
 * and mainScreenIsShown. Screens receive the router through weak_from_this, which needs the shared
 * instance made by make_shared.
 */
#include "Shell/Router.h"

#include "Shell/FadeInAdnimation.h"
#include "Shell/MainTabBarVC.h"
#include "Shell/NavigationVC.h"
#include "Shell/SplashAnimatedVC.h"
#include "Main/MainVC.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/Signpost.h"
#include "uikit/NibLoader.h"
#include "uikit/UIButton.h"
#include "uikit/UIImageView.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIScreen.h"
#include "uikit/UITabBar.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

Router& Router::shared() {
    // Kept in a static shared_ptr that is never released, so the weak pointers handed to screens
    // stay valid for the whole run.
    static const auto router = std::make_shared<Router>();
    return *router;
}

Router::Router() : window(std::make_shared<UIWindow>(UIScreen::main().bounds())) {}

void Router::rootSplashScreenVC() {
    auto splash = NibLoader::instantiateScene<SplashAnimatedVC>("SplashAnimated", "SplashAnimatedVC");
    if (splash) splash->router = weak_from_this();
    window->setRootViewController(splash);
    window->makeKeyAndVisible();
}

void Router::rootTabBarScreenVCWithIndex(int index) {
    // Only the app language "fa" lays out right to left; every other value gives left to right.
    auto attribute = UserDefaultsHelper::shared().appLanguage() == "fa" ? UISemanticContentAttribute::forceRightToLeft
                                                                         : UISemanticContentAttribute::forceLeftToRight;
    UIView::appearance<UITabBar>().semanticContentAttribute = attribute;
    UIView::appearance<UIView>().semanticContentAttribute = attribute;
    UIView::appearance<UIImageView>().semanticContentAttribute = attribute;
    UIView::appearance<UINavigationBar>().semanticContentAttribute = attribute;
    UIView::appearance<UIButton>().semanticContentAttribute = attribute;
    UIView::appearance<UITextView>().semanticContentAttribute = attribute;
    UIView::appearance<UITextField>().semanticContentAttribute = attribute;

    // Anything the old root presents is dismissed before the root is detached, so no modal stays
    // over the new tab bar.
    removeOldRoot();
    installRoot(index);
    window->makeKeyAndVisible();
    window->layer().addAnimation(std::make_shared<FadeInAdnimation>(), "fadeIn");
    Signpost::mark("tabBarShown");
}

void Router::rebuildRoot(UISemanticContentAttribute attribute) {
    // The other proxies keep what the last full tab bar set.
    UIView::appearance<UITabBar>().semanticContentAttribute = attribute;
    UIView::appearance<UIView>().semanticContentAttribute = attribute;
    UIView::appearance<UINavigationBar>().semanticContentAttribute = attribute;

    removeOldRoot();
    installRoot(0);
    // Always returns to the home tab and cross-dissolves the window over 0.3 s, with no
    // completion.
    UIView::transition(window, 0.3, UIViewAnimationOptionTransitionCrossDissolve, {});
}

void Router::removeOldRoot() {
    auto old = window->rootViewController();
    if (!old) return;
    old->dismiss(true);
    old->removeFromParent();
}

void Router::installRoot(int index) {
    auto tabs = std::make_shared<MainTabBarVC>();
    tabs->router = weak_from_this();
    tabs->setSelectedIndex(index);
    auto root = std::make_shared<UINavigationController>(tabs);
    root->setNavigationBarHidden(true, false);
    window->setRootViewController(root);
}

std::shared_ptr<MainTabBarVC> Router::tabBar() const {
    // Null when the root is not a navigation controller, has no screens, or starts with a screen
    // other than MainTabBarVC.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(window->rootViewController());
    if (!navigation || navigation->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<MainTabBarVC>(navigation->viewControllers().front());
}

void Router::selectTab(int index) {
    if (auto tabs = tabBar()) tabs->setSelectedIndex(index);
}

bool Router::mainScreenIsShown() const {
    auto tabs = tabBar();
    if (!tabs || tabs->viewControllers().empty()) return false;
    auto home = std::dynamic_pointer_cast<NavigationVC>(tabs->viewControllers().front());
    // Looks only at the root of the first tab, not at which tab is selected or what is pushed
    // above it.
    return home && !home->viewControllers().empty() && std::dynamic_pointer_cast<MainVC>(home->viewControllers().front());
}

void Router::updateTabTitles() {
    if (auto tabs = tabBar()) tabs->updateTabTitles();
}
