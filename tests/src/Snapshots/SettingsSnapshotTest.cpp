/*
 * Snapshots each settings page in the light, dark and Persian looks. page() selects the settings
 * tab through the router and lets it settle. It then finds the SettingsVC at the base of that
 * tab's navigation stack and opens the requested page on it. shoot() applies each look before
 * rebuilding the page, so every picture shows a freshly opened page, and compares the window with
 * the stored picture for that look.
 */
#include <gtest/gtest.h>

#include "Shell/MainTabBarVC.h"
#include "Shell/Router.h"
#include "ShellScreenTest.h"
#include "Settings/SettingsPages.h"
#include "Settings/SettingsVC.h"
#include "snapshot/SnapshotTester.h"
#include "uikit/UINavigationController.h"

// Pictures of each settings page as the user reaches it: the settings tab,
// then rows of it; in light, dark and Persian.
class SettingsSnapshotTest : public ShellScreenTest {
protected:
    // Stores the start-up reply, with its English and Persian language list, before any page is
    // drawn.
    void SetUp() override { cacheStartUpReply(); }

    // The settings tab with the page opened on it, at rest.
    std::shared_ptr<UIWindow> page(TypeSettings type, const char* titleKey) {
        Router::shared().rootTabBarScreenVCWithIndex(MainTabBarVC::settingsIndex);
        auto window = Router::shared().window;
        env.runUntilIdle();
        auto root = std::dynamic_pointer_cast<UINavigationController>(window->rootViewController());
        auto tabs = std::dynamic_pointer_cast<MainTabBarVC>(root->viewControllers().front());
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(tabs->selectedViewController());
        auto settings = std::dynamic_pointer_cast<SettingsVC>(navigation->viewControllers().front());
        // The main page is the SettingsVC itself, so only the other types open a page, titled from
        // titleKey.
        if (type != TypeSettings::main) SettingsPages::openPage(type, titleKey, settings);
        // The environment advances by 2 so the opened page is at rest before the window is
        // returned.
        env.advance(2);
        return window;
    }
    void shoot(const char* name, TypeSettings type, const char* titleKey) {
        for (const Look* look : {&light, &dark, &persian}) {
            // The file name is "settings_" plus the page name, "_" and the look's suffix.
            const std::string file = std::string("settings_") + name + "_" + look->suffix;
            SCOPED_TRACE(file);
            use(*look);
            auto window = page(type, titleKey);
            EXPECT_TRUE(snapshots.verify(*window, file));
        }
    }
    SnapshotTester snapshots;
};

TEST_F(SettingsSnapshotTest, MainPageWithTheSignInButton) { shoot("main", TypeSettings::main, "settings_title"); }
TEST_F(SettingsSnapshotTest, ApplicationPage) { shoot("application", TypeSettings::settingsApp, "settings_application"); }
TEST_F(SettingsSnapshotTest, HelpPage) { shoot("help", TypeSettings::help, "settings_help"); }
TEST_F(SettingsSnapshotTest, LanguagePage) { shoot("language", TypeSettings::lang, "language_title"); }
TEST_F(SettingsSnapshotTest, ThemePage) { shoot("theme", TypeSettings::appTheme, "settings_app_theme"); }
TEST_F(SettingsSnapshotTest, ProxyPage) { shoot("proxy", TypeSettings::proxy, "settings_app_proxy"); }
