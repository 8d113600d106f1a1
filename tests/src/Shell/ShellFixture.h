/*
 * Runs the shell against the service fixture. SetUp points the app's API host at the fixture's
 * service through an environment variable, registers the shell's UI and resets the shared
 * application, URL opener, appearance, notification, messaging, remote config and proxy state, so
 * one test's state does not carry into the next. A test calls launch() to run the delegate's
 * launch sequence. It then inspects the router's window through root, splash and tabBar, and
 * checks the captured output and analytics through printed and logged. TearDown empties the window
 * and drops the delegate before draining pending work, and tears the service fixture down last.
 */
#pragma once

#include <cstdlib>
#include <memory>

#include "../../platform/net/ServiceFixture.h"
#include "API/ProxyManager.h"
#include "Shell/AppDelegate.h"
#include "Shell/MainTabBarVC.h"
#include "Shell/Router.h"
#include "Shell/ShellRegistration.h"
#include "Shell/SplashAnimatedVC.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "appcontrol/AppControlTarget.h"
#include "backend/Messaging.h"
#include "backend/RemoteConfig.h"
#include "foundation/StandardOutput.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UINavigationController.h"
#include "uikit/URLOpener.h"
#include "usernotifications/RemoteNotificationRegistrar.h"
#include "usernotifications/UNUserNotificationCenter.h"

// The shell against the service stand-in: the real layouts and resources,
// the shared router's window, fresh platform stand-ins and captured output.
class ShellTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        // This is set after ServiceFixture::SetUp so the service's host is known. The third
        // argument overwrites any value already in the process environment.
        setenv("CORVEL_API_HOST", service()->host().c_str(), 1);
        registerShellUI();
        UIApplication::shared().reset();
        opener = std::make_shared<RecordingURLOpener>();
        UIApplication::shared().setURLOpener(opener);
        UIAppearance::reset();
        UNUserNotificationCenter::current().resetForTesting();
        Messaging::messaging().resetForTesting();
        RemoteNotificationRegistrar::shared().resetForTesting();
        RemoteConfig::remoteConfig()->resetForTesting();
        ProxyManager::shared().reload();
        ProxyManager::shared().setUpdateSwitch({});
        StandardOutput::beginCapture();
    }
    void TearDown() override {
        // The root, its animations and the delegate are released before runUntilIdle, so any work
        // they scheduled runs out inside this test.
        Router::shared().window->setRootViewController(nullptr);
        Router::shared().window->layer().removeAllAnimations();
        delegate.reset();
        env.runUntilIdle();
        StandardOutput::endCapture();
        unsetenv("CORVEL_API_HOST");
        ServiceFixture::TearDown();
    }

    // Launches the app as the process does: the delegate's launch sequence.
    void launch() {
        delegate = std::make_shared<AppDelegate>();
        AppDelegate::setShared(delegate);
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions());
    }

    static std::shared_ptr<UIViewController> root() { return Router::shared().window->rootViewController(); }
    // Null unless the window's root is the splash screen.
    static std::shared_ptr<SplashAnimatedVC> splash() { return std::dynamic_pointer_cast<SplashAnimatedVC>(root()); }
    // Null unless the root is a navigation controller whose bottom controller is the tab bar.
    static std::shared_ptr<MainTabBarVC> tabBar() {
        auto navigation = std::dynamic_pointer_cast<UINavigationController>(root());
        if (!navigation || navigation->viewControllers().empty()) return nullptr;
        return std::dynamic_pointer_cast<MainTabBarVC>(navigation->viewControllers().front());
    }
    // Matches whole captured lines only, never substrings.
    static bool printed(const std::string& line) {
        for (const auto& l : StandardOutput::captured())
            if (l == line) return true;
        return false;
    }
    static bool logged(const std::string& event) { return AnalyticsClient::shared().recorder().lastEvent(event).has_value(); }

    std::shared_ptr<AppDelegate> delegate;
    std::shared_ptr<RecordingURLOpener> opener;
    // Taps views by identifier the way the control socket does: through hit-testing.
    AppControlTarget finger{[] {}};
};
