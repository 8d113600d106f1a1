#include <gtest/gtest.h>

#include "App/Shell/LottieAnimationView.h"
#include "App/Shell/Router.h"
#include "App/Shell/ShellRegistration.h"
#include "App/Shell/SplashAnimatedVC.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "service/LanguagePacks.h"
#include "snapshot/SnapshotTester.h"
#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"

namespace {
struct Look {
    const char* suffix;
    UIUserInterfaceStyle style;
    const char* language;
};
const Look light{"light", UIUserInterfaceStyle::light, "en"};
const Look dark{"dark", UIUserInterfaceStyle::dark, "en"};
const Look persian{"fa_rtl", UIUserInterfaceStyle::light, "fa"};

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
}  // namespace

// The shell's screens with the app's real layouts, colours, fonts, images and
// animations, on the manual clock. Animations are drawn at a fixed progress.
class ShellSnapshotTest : public CorvelTest {
protected:
    void SetUp() override {
        registerShellUI();
        registerShellRendering();
        resetLooks();
    }
    void TearDown() override {
        Router::shared().window->setRootViewController(nullptr);
        Router::shared().window->layer().removeAllAnimations();
        resetLooks();
    }
    static void resetLooks() {
        UIApplication::shared().reset();
        UIAppearance::reset();
        UIScreen::main().reset();
    }

    // The style and language of a look, set before any screen loads, as at start.
    void use(const Look& look) {
        SCOPED_TRACE(look.suffix);
        resetLooks();
        UIScreen::main().setSystemInterfaceStyle(look.style);
        UserDefaultsHelper::shared().setAppLanguage(look.language);
        storeLanguagePack(look.language);
    }

    // Shows screen as the window's root, at rest.
    std::shared_ptr<UIWindow> show(const std::shared_ptr<UIViewController>& screen) {
        auto window = Router::shared().window;
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        window->layer().removeAllAnimations();
        return window;
    }

    template <class Screen>
    std::shared_ptr<Screen> scene(const char* layout, const char* name) {
        auto screen = NibLoader::instantiateScene<Screen>(layout, name);
        EXPECT_TRUE(screen) << name;
        return screen;
    }

    SnapshotTester snapshots;
};

TEST_F(ShellSnapshotTest, SplashShowsItsAnimationAndLoadingTexts) {
    for (const Look& look : {light, dark, persian}) {
        use(look);
        auto splash = scene<SplashAnimatedVC>("SplashAnimated", "SplashAnimatedVC");
        ASSERT_TRUE(splash);
        auto window = show(splash);
        auto animation = splash->animationView.lock();
        ASSERT_TRUE(animation && animation->player().animation());
        animation->player().setCurrentProgress(0.35);
        EXPECT_TRUE(snapshots.verify(*window, std::string("shell_splash_") + look.suffix));
    }
}

// Its texts come from the app's own string table, so the language changes nothing.
TEST_F(ShellSnapshotTest, PrivacyConsentScreen) {
    for (const Look& look : {light, dark}) {
        use(look);
        auto privacy = scene<PrivacyVC>("SplashAnimated", "PrivacyVC");
        ASSERT_TRUE(privacy);
        auto window = show(privacy);
        EXPECT_TRUE(snapshots.verify(*window, std::string("shell_privacy_") + look.suffix));
    }
}

// No text of its own yet, so no right-to-left look.
TEST_F(ShellSnapshotTest, OnboardingScreen) {
    for (const Look& look : {light, dark}) {
        use(look);
        auto onboarding = scene<OnboardingScrollViewVC>("Onboarding", "OnboardingScrollViewVC");
        ASSERT_TRUE(onboarding);
        auto window = show(onboarding);
        EXPECT_TRUE(snapshots.verify(*window, std::string("shell_onboarding_") + look.suffix));
    }
}

TEST_F(ShellSnapshotTest, TabBarOnTheMainTab) {
    for (const Look& look : {light, dark, persian}) {
        use(look);
        Router::shared().rootTabBarScreenVCWithIndex(0);
        auto window = Router::shared().window;
        window->layer().removeAllAnimations();
        EXPECT_TRUE(snapshots.verify(*window, std::string("shell_tabbar_main_") + look.suffix));
    }
}
