#include "ShellScreenTest.h"

#include "App/LottieAnimationView.h"
#include "App/Shell/Router.h"
#include "App/Shell/ShellRegistration.h"
#include "App/Shell/SplashAnimatedVC.h"
#include "App/Shell/MainTabBarVC.h"
#include "uikit/UINavigationController.h"
#include "Settings/AboutNewVC.h"
#include "Settings/OnboardingItemView.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Settings/SendRequestResultVC.h"
#include "Settings/SendRequestVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "service/LanguagePacks.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"

namespace {
// The pack the stand-in serves for language, stored as the first load stores it.
void storeLanguagePack(const std::string& language) {
    auto data = LanguagePacks::pack(language);
    ASSERT_TRUE(data.is_object()) << language;
    LangManager::shared().addModel({LangModel::fromPack(language, data)});
}

std::shared_ptr<UIWindow> tabBarAt(int index) {
    Router::shared().rootTabBarScreenVCWithIndex(index);
    auto window = Router::shared().window;
    window->layer().removeAllAnimations();
    return window;
}
}  // namespace

ShellScreenTest::ShellScreenTest() {
    registerShellUI();
    registerShellRendering();
    resetLooks();
}

ShellScreenTest::~ShellScreenTest() {
    Router::shared().window->setRootViewController(nullptr);
    Router::shared().window->layer().removeAllAnimations();
    Router::shared().window->setSemanticContentAttribute(UISemanticContentAttribute::unspecified);
    resetLooks();
    TestDevices::reset();
}

void ShellScreenTest::resetLooks() {
    UIApplication::shared().reset();
    UIAppearance::reset();
    UIScreen::main().reset();
}

void ShellScreenTest::use(const Look& look, const TestDevice& device) {
    SCOPED_TRACE(look.suffix);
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
    auto settings = std::dynamic_pointer_cast<UINavigationController>(tabs->viewControllers().at(MainTabBarVC::settingsIndex));
    settings->pushViewController(screen, false);
    return window;
}

std::shared_ptr<UIWindow> ShellScreenTest::show(const std::shared_ptr<UIViewController>& screen) {
    auto window = Router::shared().window;
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    window->layer().removeAllAnimations();
    return window;
}

const std::vector<ShellScreenTest::Opener>& ShellScreenTest::screens() {
    static const std::vector<Opener> openers{
        {"splash",
         [](ShellScreenTest& t) {
             auto splash = t.scene<SplashAnimatedVC>("SplashAnimated", "SplashAnimatedVC");
             auto window = t.show(splash);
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
             window->layoutIfNeeded();
             form->openThemePicker(nullptr);
             return window;
         }},
        {"support_ticket_sent",
         [](ShellScreenTest& t) { return t.showPushed(std::make_shared<SendRequestResultVC>(LangManager::shared().localized("write_question_title"))); }},
        {"about", [](ShellScreenTest& t) { return t.showPushed(std::make_shared<AboutNewVC>(LangManager::shared().localized("settings_about_app"))); }},
        {"tabbar_main", [](ShellScreenTest&) { return tabBarAt(0); }},
        {"tabbar_settings", [](ShellScreenTest&) { return tabBarAt(1); }},
    };
    return openers;
}
