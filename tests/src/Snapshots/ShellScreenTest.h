#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "API/Models/MainItem.h"
#include "Main/ServersVC.h"
#include "snapshot/TestDevices.h"
#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"
#include "uikit/UIWindow.h"

class MainTabBarVC;

// How a screen is seen: interface style and language.
struct Look {
    const char* suffix;
    UIUserInterfaceStyle style;
    const char* language;
};
inline const Look light{"light", UIUserInterfaceStyle::light, "en"};
inline const Look dark{"dark", UIUserInterfaceStyle::dark, "en"};
inline const Look persian{"fa_rtl", UIUserInterfaceStyle::light, "fa"};

// The shell's screens with the app's real layouts, colours, fonts, images and
// animations, on the manual clock and a chosen device. Animations are drawn
// at a fixed progress.
class ShellScreenTest : public CorvelTest {
protected:
    ShellScreenTest();
    ~ShellScreenTest() override;

    // The style, language and device of a look, set before any screen loads, as at start.
    void use(const Look& look, const TestDevice& device = TestDevices::middle);
    // Shows screen as the window's root, at rest.
    std::shared_ptr<UIWindow> show(const std::shared_ptr<UIViewController>& screen);
    // The tab bar on its settings tab with screen presented over it, at rest.
    std::shared_ptr<UIWindow> presentOverTabBar(const std::shared_ptr<UIViewController>& screen);
    // Lets pushes and presentations in window finish.
    std::shared_ptr<UIWindow> atRest(const std::shared_ptr<UIWindow>& window);
    // Shows screen pushed onto the settings tab, as the settings pages push it.
    std::shared_ptr<UIWindow> showPushed(const std::shared_ptr<UIViewController>& screen);
    // Runs what the screen started (loads on workers, fades) to its end.
    void settle() {
        env.runUntilIdle();
        env.advance(1);
    }

    template <class Screen>
    std::shared_ptr<Screen> scene(const char* layout, const char* name) {
        auto screen = NibLoader::instantiateScene<Screen>(layout, name);
        EXPECT_TRUE(screen) << name;
        return screen;
    }

    // The cached start-up reply lists these locations: three free, two paid.
    static void cacheLocations();
    // Caches item as the start-up reply, with the languages the language page lists.
    static void cacheStartUpReply(MainItem item = {});
    // The tab bar at the root of the shared window (none when another screen is there).
    static std::shared_ptr<MainTabBarVC> shownTabBar();
    // The first view in view's tree (view included) with this accessibility identifier.
    static const UIView* findView(const UIView& view, const std::string& identifier);
    // The location list pushed on the main tab, at rest; none when it failed to load.
    std::shared_ptr<ServersVC> pushServers();

    // Each screen of the shell, opened in the window at rest.
    struct Opener {
        const char* name;
        std::function<std::shared_ptr<UIWindow>(ShellScreenTest&)> open;
    };
    static const std::vector<Opener>& screens();

private:
    static void resetLooks();
    void dismissPresented();
};
