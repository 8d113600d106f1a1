/*
 * Shared fixture for screen tests built around the router's single window. Construction registers
 * the shell's UI and rendering and installs text measurement. use() sets the look, device,
 * language and language pack, and the cache helpers save replies in user defaults before a screen
 * reads them. Screens are then set as the window's root (show), pushed on the settings tab
 * (showPushed) or the main tab (pushServers), or presented over the tab bar (presentOverTabBar),
 * each left with its animations removed. The window outlives each test, so the destructor
 * dismisses, clears and resets it.
 */
#include "ShellScreenTest.h"

#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "App/LottieAnimationView.h"
#include "Shell/MainTabBarVC.h"
#include "Shell/Router.h"
#include "Shell/ShellRegistration.h"
#include "Shell/SplashAnimatedVC.h"
#include "Auth/AuthVC.h"
#include "Auth/EnterCodeVC.h"
#include "Auth/SettingsAccountVC.h"
#include "Main/MainVC.h"
#include "Settings/AboutNewVC.h"
#include "Settings/OnboardingItemView.h"
#include "uikit/UINavigationController.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Settings/SendRequestResultVC.h"
#include "Settings/SendRequestVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "render/TextMeasurement.h"
#include "service/LanguagePacks.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIScreen.h"
#include "uikit/UITabBarController.h"

namespace {
// The pack the stand-in serves for language, stored as the first load stores it.
void storeLanguagePack(const std::string& language) {
    // The pack must be a JSON object. Otherwise the helper stops with a failure naming the
    // language, and nothing is added.
    auto data = LanguagePacks::pack(language);
    ASSERT_TRUE(data.is_object()) << language;
    LangManager::shared().addModel({LangModel::fromPack(language, data)});
}

// Asks the router for the tab-bar root at index, then drops its animations so the window shows its
// final state.
std::shared_ptr<UIWindow> tabBarAt(int index) {
    Router::shared().rootTabBarScreenVCWithIndex(index);
    auto window = Router::shared().window;
    window->layer().removeAllAnimations();
    return window;
}

// A signed-in account, as a sign-in leaves it.
void cacheAccount() {
    auto& settings = UserDefaultsHelper::shared();
    settings.setUserId("8f3a2c");
    // The reply is decoded into a MainItem and saved under kUserSettings, the same key that
    // cacheStartUpReply and cacheLocations write. A failed decode stops the helper before anything
    // is saved.
    nlohmann::json reply{{"user", {{"is_auth", true}, {"email", "reader@corvel.test"}, {"user_hash_id", "8f3a2c91"}}}};
    const auto decoded = decodeModel<MainItem>(reply);
    ASSERT_TRUE(decoded);
    saveCodable(settings.userDefaults(), *decoded, settings.kUserSettings);
}
}  // namespace

// Registration and text measurement happen before any screen is built, and the looks start from
// their defaults.
ShellScreenTest::ShellScreenTest() {
    registerShellUI();
    registerShellRendering();
    installTextMeasurement();
    resetLooks();
}

ShellScreenTest::~ShellScreenTest() {
    // Presented screens go first. Then the root, the animations and the layout direction are
    // cleared on the shared window, because the next test uses it too. Looks and test devices
    // return to their defaults last.
    dismissPresented();
    Router::shared().window->setRootViewController(nullptr);
    Router::shared().window->layer().removeAllAnimations();
    Router::shared().window->setSemanticContentAttribute(UISemanticContentAttribute::unspecified);
    resetLooks();
    TestDevices::reset();
}

void ShellScreenTest::dismissPresented() {
    // Screens presented over the root would stay in the shared window, over a new root too.
    if (auto root = Router::shared().window->rootViewController(); root && root->presentedViewController()) {
        root->dismiss(false);
        // Runs until idle so the dismissal has finished before the caller replaces the root.
        env.runUntilIdle();
    }
}

void ShellScreenTest::resetLooks() {
    UIApplication::shared().reset();
    UIAppearance::reset();
    UIScreen::main().reset();
}

void ShellScreenTest::use(const Look& look, const TestDevice& device) {
    SCOPED_TRACE(look.suffix);
    // Resets first so nothing from an earlier look carries over. The device is then applied to the
    // router's window, followed by the interface style, the app language and that language's pack.
    resetLooks();
    TestDevices::use(device, Router::shared().window.get());
    UIScreen::main().setSystemInterfaceStyle(look.style);
    UserDefaultsHelper::shared().setAppLanguage(look.language);
    storeLanguagePack(look.language);
}

std::shared_ptr<UIWindow> ShellScreenTest::showPushed(const std::shared_ptr<UIViewController>& screen) {
    auto window = tabBarAt(MainTabBarVC::settingsIndex);
    auto root = std::dynamic_pointer_cast<UINavigationController>(window->rootViewController());
    auto tabs = std::dynamic_pointer_cast<UITabBarController>(root->viewControllers().front());
    // at() throws when the tab bar holds fewer controllers than settingsIndex + 1. The push is not
    // animated, so the screen is in place when this returns.
    auto settings = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(MainTabBarVC::settingsIndex));
    settings->pushViewController(screen, false);
    return window;
}

std::shared_ptr<UIWindow> ShellScreenTest::show(const std::shared_ptr<UIViewController>& screen) {
    dismissPresented();
    auto window = Router::shared().window;
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    window->layer().removeAllAnimations();
    return window;
}

void ShellScreenTest::cacheStartUpReply(MainItem item) {
    // The item is taken by value. Whatever language it held is replaced by a list of two entries,
    // "en" and "fa", before it is saved.
    item.language = std::make_shared<Languege>();
    item.language->available_list.emplace();
    for (const auto& [code, name] : {std::pair<const char*, const char*>{"en", "English"}, {"fa", "فارسی"}}) {
        auto entry = std::make_shared<LanguegeListItem>();
        entry->code = code;
        entry->name = name;
        item.language->available_list->push_back(entry);
    }
    auto& settings = UserDefaultsHelper::shared();
    saveCodable(settings.userDefaults(), item, settings.kUserSettings);
}

std::shared_ptr<MainTabBarVC> ShellScreenTest::shownTabBar() {
    auto root = std::dynamic_pointer_cast<UINavigationController>(Router::shared().window->rootViewController());
    // Null when the root is not a navigation controller or its first controller is not a
    // MainTabBarVC.
    return root ? std::dynamic_pointer_cast<MainTabBarVC>(root->viewControllers().front()) : nullptr;
}

const UIView* ShellScreenTest::findView(const UIView& view, const std::string& identifier) {
    // Depth-first search that checks each view before its children, in subview order. The first
    // match wins, and the returned pointer refers into the live tree.
    if (view.accessibilityIdentifier == identifier) return &view;
    for (const auto& child : view.subviews())
        if (auto found = findView(*child, identifier)) return found;
    return nullptr;
}

void ShellScreenTest::cacheLocations() {
    auto place = [](const char* id, const char* country, const char* city, const char* type) {
        // The country goes into both the second and the fourth field.
        return MainLocation{id, country, city, country, type};
    };
    MainItem item;
    // Three free locations (ids 11 to 13) and two paid ones (21 and 22). The screen tests rely on
    // these ids and on the city values fra, ber, ams, hel and nyc.
    item.locations_list = std::vector<MainLocation>{place("11", "de", "fra", "free"), place("12", "de", "ber", "free"),
                                                    place("13", "nl", "ams", "free"), place("21", "fi", "hel", "pay"),
                                                    place("22", "us", "nyc", "pay")};
    auto& helper = UserDefaultsHelper::shared();
    saveCodable(helper.userDefaults(), item, helper.kUserSettings);
}

// As the main screen opens it: from its scene, pushed with animation on the main tab.
std::shared_ptr<ServersVC> ShellScreenTest::pushServers() {
    auto window = tabBarAt(0);
    auto root = std::dynamic_pointer_cast<UINavigationController>(window->rootViewController());
    auto tabs = root ? std::dynamic_pointer_cast<UITabBarController>(root->viewControllers().front()) : nullptr;
    auto navigation = tabs ? std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().front()) : nullptr;
    auto screen = NibLoader::instantiateScene<ServersVC>("ServerList", "ServersVC");
    // Null when the main tab has no navigation controller or the scene cannot be made; nothing is
    // pushed in that case.
    if (!navigation || !screen) return nullptr;
    screen->hidesBottomBarWhenPushed = true;
    navigation->pushViewController(screen, true);
    // One step lets the animated push run. Layout then places the table's rows before the leftover
    // animations are dropped.
    env.advance(1);
    window->layoutIfNeeded();
    window->layer().removeAllAnimations();
    return screen;
}

std::shared_ptr<UIWindow> ShellScreenTest::presentOverTabBar(const std::shared_ptr<UIViewController>& screen) {
    auto window = tabBarAt(MainTabBarVC::settingsIndex);
    // The screen is set to full-screen style, presented with animation on the tab bar's root and
    // then brought to rest.
    screen->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    window->rootViewController()->present(screen, true);
    return atRest(window);
}

std::shared_ptr<UIWindow> ShellScreenTest::atRest(const std::shared_ptr<UIWindow>& window) {
    // Advances one step, then drops any leftover animations so the frame is final.
    env.advance(1);
    window->layer().removeAllAnimations();
    return window;
}

const std::vector<ShellScreenTest::Opener>& ShellScreenTest::screens() {
    // Built once, on the first call. Each opener receives the fixture and returns the window
    // holding its screen.
    static const std::vector<Opener> openers{
        {"splash",
         [](ShellScreenTest& t) {
             auto splash = t.scene<SplashAnimatedVC>("SplashAnimated", "SplashAnimatedVC");
             auto window = t.show(splash);
             // A fixed progress of 0.35 holds the splash animation on a single frame.
             if (auto animation = splash->animationView.lock()) animation->player().setCurrentProgress(0.35);
             return window;
         }},
        {"privacy", [](ShellScreenTest& t) { return t.show(t.scene<PrivacyVC>("SplashAnimated", "PrivacyVC")); }},
        {"onboarding",
         [](ShellScreenTest& t) {
             auto screen = t.scene<OnboardingScrollViewVC>("Onboarding", "OnboardingScrollViewVC");
             auto window = t.show(screen);
             // The first slide's animation loads, the controls show and the blur fades.
             t.settle();
             // Every slide's animation is set to the midpoint, not only the visible slide's.
             for (const auto& view : screen->scrollView.lock()->subviews())
                 if (auto slide = std::dynamic_pointer_cast<OnboardingItemView>(view))
                     if (auto animation = slide->animationView.lock()) animation->player().setCurrentProgress(0.5);
             return window;
         }},
        {"support_ticket",
         [](ShellScreenTest& t) { return t.showPushed(std::make_shared<SendRequestVC>(LangManager::shared().localized("write_question_title"))); }},
        {"support_ticket_topics",
         [](ShellScreenTest& t) {
             auto form = std::make_shared<SendRequestVC>(LangManager::shared().localized("write_question_title"));
             auto window = t.showPushed(form);
             // The form is laid out before openThemePicker is called with a null argument.
             window->layoutIfNeeded();
             form->openThemePicker(nullptr);
             return window;
         }},
        {"support_ticket_sent",
         [](ShellScreenTest& t) { return t.showPushed(std::make_shared<SendRequestResultVC>(LangManager::shared().localized("write_question_title"))); }},
        {"about", [](ShellScreenTest& t) { return t.showPushed(std::make_shared<AboutNewVC>(LangManager::shared().localized("settings_about_app"))); }},
        {"tabbar_main", [](ShellScreenTest&) { return tabBarAt(0); }},
        {"tabbar_settings", [](ShellScreenTest&) { return tabBarAt(1); }},
        {"servers",
         [](ShellScreenTest& t) {
             cacheLocations();
             UserDefaultsHelper::shared().setServerId("12");
             // The stored id "12" marks that row as chosen. The router's window is returned, not
             // the pushed screen.
             t.pushServers();
             return Router::shared().window;
         }},
        // Presented over the settings tab, as its sign-in button opens them,
        // so they take the layout direction the tab bar set.
        {"signin",
         [](ShellScreenTest& t) {
             return t.presentOverTabBar(std::make_shared<AuthVC>(LangManager::shared().localized("reg_title"), false));
         }},
        {"enter_code",
         [](ShellScreenTest& t) {
             return t.presentOverTabBar(
                 std::make_shared<EnterCodeVC>(LangManager::shared().localized("confirm_email_title"), "reader@corvel.test", false));
         }},
        // Pushed onto the settings tab with the main screen's connection controller.
        {"account",
         [](ShellScreenTest& t) {
             cacheAccount();
             auto window = tabBarAt(MainTabBarVC::settingsIndex);
             auto tabs = shownTabBar();
             // The home tab's MainVC supplies its vpnManager to the account screen, which is
             // pushed with animation on the settings tab and then brought to rest.
             auto home = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[MainTabBarVC::homeIndex]);
             auto main = std::dynamic_pointer_cast<MainVC>(home->viewControllers().front());
             auto settings = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers()[MainTabBarVC::settingsIndex]);
             settings->pushViewController(
                 std::make_shared<SettingsAccountVC>(LangManager::shared().localized("settings_account"), main->vpnManager), true);
             return t.atRest(window);
         }},
    };
    return openers;
}
