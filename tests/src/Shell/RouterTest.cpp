/*
 * Tests how Router builds and changes the window's root. It places the tab bar inside a navigation
 * controller with a hidden bar, gives the home and settings tabs their titles from the language
 * store, and re-shows and selects tabs. It also sets the appearance proxies' layout direction from
 * the language, rebuilds the root, and replaces onboarding shown over the splash screen. Further
 * tests cover NavigationVC's swipe-back rule, the window the theme manager acts on, and tab
 * switches made during a fade.
 */
#include "App/AppThemeManager.h"
#include "Shell/FadeInAdnimation.h"
#include "Shell/NavigationVC.h"
#include "App/ViewController.h"
#include "Main/MainVC.h"
#include "Settings/SettingsVC.h"
#include "ShellFixture.h"
#include "Storage/LangManager.h"
#include "uikit/NibLoader.h"
#include "uikit/UIButton.h"
#include "uikit/UIImageView.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UITabBar.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"

namespace {
// Adds a pack (version 1) for the current language holding only the two tab title keys. A later
// call changes what the tabs read, which updateTabTitles depends on.
void storeTabTitles(const std::string& home, const std::string& settings) {
    LangManager::shared().addModel(
        {LangModel(UserDefaultsHelper::shared().appLanguage(), 1, {{"buttom_nav_home_vpn", home}, {"buttom_nav_settings", settings}},
                   nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object())});
}

// The direction set on T's appearance proxy, or nullopt if none has been set.
template <class T>
std::optional<UISemanticContentAttribute> proxy() {
    return UIView::appearance<T>().semanticContentAttribute;
}
}  // namespace

using RouterTest = ShellTest;

TEST_F(RouterTest, TabBarHoldsHomeThenSettingsInsideHiddenNavigation) {
    storeTabTitles("Home", "Settings");
    Router::shared().rootTabBarScreenVCWithIndex(0);

    // The root is a navigation controller with a hidden bar whose only screen is the tab bar.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(root());
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(navigation->isNavigationBarHidden());
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto tabs = tabBar();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    ASSERT_EQ(tabs->viewControllers().size(), 2u);

    auto home = std::dynamic_pointer_cast<NavigationVC>(tabs->viewControllers()[0]);
    auto settingsTab = std::dynamic_pointer_cast<NavigationVC>(tabs->viewControllers()[1]);
    ASSERT_TRUE(home && settingsTab);
    ASSERT_FALSE(home->viewControllers().empty() || settingsTab->viewControllers().empty());
    auto main = std::dynamic_pointer_cast<MainVC>(home->viewControllers().front());
    ASSERT_TRUE(main);
    EXPECT_EQ(main->title().value_or("?"), "");
    EXPECT_TRUE(main->vpnManager);
    // The comparison goes through a RouterProtocol pointer so it uses the same base address the
    // screens hold in their router reference.
    const RouterProtocol* router = &Router::shared();
    EXPECT_EQ(main->router.lock().get(), router) << "screens are handed the router, not left to find it";
    auto settings = std::dynamic_pointer_cast<SettingsVC>(settingsTab->viewControllers().front());
    ASSERT_TRUE(settings && settings->presenter);
    EXPECT_EQ(settings->router.lock().get(), router);
    EXPECT_EQ(settings->presenter->type(), TypeSettings::main);
    EXPECT_EQ(settings->titleString.value_or(""), "settings_title");

    EXPECT_EQ(home->tabBarItem()->title.value_or(""), "Home");
    ASSERT_TRUE(home->tabBarItem()->image);
    EXPECT_EQ(home->tabBarItem()->image->name(), "home");
    // The home tab uses the same image whether or not it is selected.
    EXPECT_EQ(home->tabBarItem()->selectedImage->name(), "home");
    EXPECT_EQ(settingsTab->tabBarItem()->title.value_or(""), "Settings");
    ASSERT_TRUE(settingsTab->tabBarItem()->image);
    EXPECT_EQ(settingsTab->tabBarItem()->image->name(), "settings");
    EXPECT_FALSE(home->navigationBar()->prefersLargeTitles);

    EXPECT_TRUE(Router::shared().window->isKeyWindow());
    EXPECT_TRUE(printed("viewDidLoad() tabbar"));
    auto fade = std::dynamic_pointer_cast<FadeInAdnimation>(Router::shared().window->layer().animation("fadeIn"));
    ASSERT_TRUE(fade);
    // No time has passed, so the window is still partway through the fade, at alpha 0.7.
    EXPECT_DOUBLE_EQ(Router::shared().window->presentationAlpha(), 0.7);
}

TEST_F(RouterTest, ShowingTheTabBarAgainLeavesOneTabBarAndOneFade) {
    Router::shared().rootTabBarScreenVCWithIndex(0);
    auto first = tabBar();
    auto firstFade = Router::shared().window->layer().animation("fadeIn");
    Router::shared().rootTabBarScreenVCWithIndex(1);

    auto second = tabBar();
    ASSERT_TRUE(second);
    // Showing the tab bar again builds a new one at the requested index. It puts the new root's
    // view in front and replaces the fade, leaving exactly one "fadeIn" animation.
    EXPECT_NE(first, second);
    EXPECT_EQ(second->selectedIndex(), 1);
    EXPECT_EQ(Router::shared().window->subviews().front(), root()->view());
    auto keys = Router::shared().window->layer().animationKeys();
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "fadeIn"), 1);
    EXPECT_NE(Router::shared().window->layer().animation("fadeIn"), firstFade);
}

TEST_F(RouterTest, SelectTabWorksOnlyOnTheTabBar) {
    // With the splash screen as root, selectTab and updateTabTitles do nothing and the splash
    // screen stays.
    Router::shared().rootSplashScreenVC();
    Router::shared().selectTab(1);
    Router::shared().updateTabTitles();
    EXPECT_TRUE(splash());

    Router::shared().rootTabBarScreenVCWithIndex(0);
    Router::shared().selectTab(1);
    EXPECT_EQ(tabBar()->selectedIndex(), 1);
}

TEST_F(RouterTest, UpdateTabTitlesReadsTheStoreAgainAndKeepsTheRest) {
    storeTabTitles("Home", "Settings");
    Router::shared().rootTabBarScreenVCWithIndex(0);
    Router::shared().selectTab(1);
    storeTabTitles("Start", "Options");

    // Titles are read again from the store. The selected tab, the images and the tab bar's own
    // items keep or follow the new state.
    Router::shared().updateTabTitles();

    auto tabs = tabBar();
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem()->title.value_or(""), "Start");
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem()->title.value_or(""), "Options");
    ASSERT_TRUE(tabs->viewControllers()[1]->tabBarItem()->image);
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem()->image->name(), "settings");
    EXPECT_EQ(tabs->tabBar()->items[0]->title.value_or(""), "Start");
}

TEST_F(RouterTest, LanguageDecidesTheDirectionOfEveryProxy) {
    struct Case {
        const char* language;
        UISemanticContentAttribute expected;
    };
    // "fa" turns every proxy to right-to-left, while "en" and "de" give left-to-right. The tab
    // bar's actual layout direction must follow the proxies in each case.
    for (auto c : {Case{"fa", UISemanticContentAttribute::forceRightToLeft}, Case{"en", UISemanticContentAttribute::forceLeftToRight},
                   Case{"de", UISemanticContentAttribute::forceLeftToRight}}) {
        UserDefaultsHelper::shared().setAppLanguage(c.language);
        Router::shared().rootTabBarScreenVCWithIndex(0);
        EXPECT_EQ(proxy<UITabBar>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UIView>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UIImageView>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UINavigationBar>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UIButton>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UITextView>(), c.expected) << c.language;
        EXPECT_EQ(proxy<UITextField>(), c.expected) << c.language;
        EXPECT_EQ(tabBar()->tabBar()->effectiveUserInterfaceLayoutDirection(),
                  c.expected == UISemanticContentAttribute::forceRightToLeft ? UIUserInterfaceLayoutDirection::rightToLeft
                                                                             : UIUserInterfaceLayoutDirection::leftToRight);
    }
}

TEST_F(RouterTest, RebuildRootTurnsOnlyThreeProxiesAndStartsOnHome) {
    UserDefaultsHelper::shared().setAppLanguage("en");
    Router::shared().rootTabBarScreenVCWithIndex(1);
    auto before = tabBar();

    // Only the tab bar, view and navigation bar proxies turn. The other four keep the
    // left-to-right direction set from "en". The rebuilt tab bar is new and starts on index 0 even
    // though index 1 was shown before.
    Router::shared().rebuildRoot(UISemanticContentAttribute::forceRightToLeft);

    const auto rtl = UISemanticContentAttribute::forceRightToLeft;
    const auto ltr = UISemanticContentAttribute::forceLeftToRight;
    EXPECT_EQ(proxy<UITabBar>(), rtl);
    EXPECT_EQ(proxy<UIView>(), rtl);
    EXPECT_EQ(proxy<UINavigationBar>(), rtl);
    EXPECT_EQ(proxy<UIImageView>(), ltr);
    EXPECT_EQ(proxy<UIButton>(), ltr);
    EXPECT_EQ(proxy<UITextView>(), ltr);
    EXPECT_EQ(proxy<UITextField>(), ltr);
    ASSERT_TRUE(tabBar());
    EXPECT_NE(tabBar(), before);
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
}

// Onboarding is presented full screen over the splash screen. One second after the tab bar becomes
// root, the splash screen presents nothing and onboarding's view is in no window.
TEST_F(RouterTest, TabBarReplacesOnboardingPresentedOverTheSplash) {
    Router::shared().rootSplashScreenVC();
    auto screen = splash();
    auto onboarding = NibLoader::instantiateScene("Onboarding", "OnboardingScrollViewVC");
    ASSERT_TRUE(onboarding);
    onboarding->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    screen->present(onboarding, false);
    env.runUntilIdle();

    Router::shared().rootTabBarScreenVCWithIndex(0);
    env.advance(1);

    EXPECT_TRUE(tabBar());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(onboarding->viewIfLoaded()->window());
}

TEST_F(RouterTest, SwipeBackOnTheAppsScreensNeedsAPushedScreenWhoseAnimationEnded) {
    auto navigation = NavigationVC::make(std::make_shared<ViewController>(), false, std::nullopt);
    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // A finger from the left edge most of the way across, in a fifth of a second.
    auto swipeBack = [&] {
        // Drags from x 5 to x 300 at y 400 over 0.2 s, then reports how many screens remain on the
        // stack.
        window->drag(CGPoint{5, 400}, CGPoint{300, 400}, 0.2);
        env.advance(0.2);
        return navigation->viewControllers().size();
    };
    // With only the root screen, the swipe pops nothing.
    EXPECT_EQ(swipeBack(), 1u);

    auto pushed = std::make_shared<ViewController>();
    navigation->pushViewController(pushed, true);
    EXPECT_TRUE(navigation->duringPushAnimation);
    EXPECT_EQ(swipeBack(), 2u) << "the pushed screen took over the swipe-back rule";
    env.advance(1);
    EXPECT_FALSE(navigation->duringPushAnimation);
    EXPECT_TRUE(pushed->navigationItem()->leftBarButtonItem) << "a real screen above the root";
    // Once the push animation has ended, the swipe pops back to the root. A further swipe there
    // still leaves one screen.
    EXPECT_EQ(swipeBack(), 1u);
    env.advance(1);
    EXPECT_EQ(swipeBack(), 1u);
}

// A different window is made key first and set to light. The theme manager must still use the
// router's window, and dark goes only to that window.
TEST_F(RouterTest, ThemeActsOnTheRoutersWindowWhicheverWindowCameFirst) {
    auto first = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    first->makeKeyAndVisible();
    first->overrideUserInterfaceStyle = UIUserInterfaceStyle::light;
    launch();
    auto& theme = AppThemeManager::shared();
    EXPECT_EQ(theme.window, Router::shared().window);
    theme.apply(AppThemeManager::typeMode::dark);
    EXPECT_EQ(Router::shared().window->overrideUserInterfaceStyle, UIUserInterfaceStyle::dark);
    EXPECT_EQ(first->overrideUserInterfaceStyle, UIUserInterfaceStyle::light);
    EXPECT_EQ(theme.currentStyle(), UIUserInterfaceStyle::dark);
}

// Tab 0 is tapped 0.1 s into the fade to tab 1. After a second, tab 0 is selected and its view is
// fully opaque.
TEST_F(RouterTest, ATapDuringTheTabFadeLetsBothFadesFinish) {
    Router::shared().rootTabBarScreenVCWithIndex(0);
    env.advance(1);
    ASSERT_TRUE(tabBar()->tapTab(1));
    env.advance(0.1);
    ASSERT_TRUE(tabBar()->tapTab(0));
    env.advance(1);
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    EXPECT_EQ(tabBar()->selectedViewController()->view()->alpha(), 1);
}
