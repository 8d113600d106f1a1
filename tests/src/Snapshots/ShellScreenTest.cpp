#include "ShellScreenTest.h"

#include "App/LottieAnimationView.h"
#include "App/Shell/Router.h"
#include "App/Shell/ShellRegistration.h"
#include "App/Shell/SplashAnimatedVC.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "service/LanguagePacks.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"

namespace {
nlohmann::json section(const nlohmann::json& data, const char* key) {
    return data.contains(key) ? data[key] : nlohmann::json::object();
}

// The pack the stand-in serves for language, stored as the first load stores it.
void storeLanguagePack(const std::string& language) {
    auto data = LanguagePacks::pack(language);
    ASSERT_TRUE(data.is_object()) << language;
    LangManager::shared().addModel({LangModel(language, LanguagePacks::version, section(data, "contents"), section(data, "banners"),
                                              section(data, "ticket_topic"), section(data, "locations"), section(data, "errors"))});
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
        {"onboarding", [](ShellScreenTest& t) { return t.show(t.scene<OnboardingScrollViewVC>("Onboarding", "OnboardingScrollViewVC")); }},
        {"tabbar_main", [](ShellScreenTest&) { return tabBarAt(0); }},
        {"tabbar_settings", [](ShellScreenTest&) { return tabBarAt(1); }},
    };
    return openers;
}
