/*
 * A test fixture that registers the app's UI classes and resets the shared application,
 * appearance, screen and theme state, so no case sees another's windows or styling. It installs
 * colour and image catalogues that answer from fixed tables and points nib loading at the test
 * layouts. When the case ends, it clears the catalogues and search paths again.
 */
#pragma once

#include <map>
#include <string>

#include "App/AppThemeManager.h"
#include "App/AppUIRegistration.h"
#include "support/TestEnvironment.h"
#include "uikit/NibLoader.h"
#include "uikit/UIAppearance.h"
#include "uikit/UIApplication.h"
#include "uikit/UIColor.h"
#include "uikit/UIImage.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

// The app's classes registered, with distinct test colours per name (light
// and dark differ) and a fixed image table, so tests can tell colours apart.
class AppUITest : public CorvelTest {
protected:
    AppUITest() {
        registerAppUI();
        AppThemeManager::makeShared(nullptr);
        UIApplication::shared().reset();
        UIAppearance::reset();
        UIScreen::main().reset();
        UIColor::setCatalog([](const std::string& name) -> std::optional<UIColor> {
            auto it = colors().find(name);
            if (it == colors().end()) return std::nullopt;
            // Light puts the table value in red and dark puts it in green. For example, "SubText"
            // gives light (0.6, 0, 0, 1) and dark (0, 0.6, 0, 1); a name outside the table gives
            // none.
            return UIColor(RGBA{it->second, 0, 0, 1}, RGBA{0, it->second, 0, 1});
        });
        // The lookup reads hasBackArrow each time it is asked, so a case can change it before each
        // new screen loads.
        UIImage::setCatalog([this](const std::string& name) -> std::optional<UIImage> {
            if (name == "backArrow" && hasBackArrow) return UIImage("backArrow", "backArrow.svg");
            return std::nullopt;
        });
        NibLoader::clearSearchPaths();
        NibLoader::addSearchPath(CORVEL_APP_TEST_LAYOUTS);
    }
    ~AppUITest() override {
        UIApplication::shared().reset();
        // The image lookup refers to this fixture, so it is replaced before the fixture is
        // destroyed.
        UIColor::setCatalog({});
        UIImage::setCatalog({});
        NibLoader::clearSearchPaths();
    }

    static const std::map<std::string, double>& colors() {
        static const std::map<std::string, double> table{
            {"Background", 0.05},   {"ButtonBlue", 0.1},  {"borderColor", 0.2}, {"borderDark", 0.3},
            {"borderLight", 0.4},   {"RedProject", 0.5},  {"SubText", 0.6},     {"backgroundControls", 0.7},
        };
        return table;
    }
    // The light value of a test colour.
    static CGColor light(const std::string& name) { return RGBA{colors().at(name), 0, 0, 1}; }

    std::shared_ptr<UIWindow> showInWindow(const std::shared_ptr<UIViewController>& root) {
        // The window is 390 by 844, and the toast positions checked in the tests follow from this
        // size.
        auto window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        return window;
    }

    bool hasBackArrow = true;
};
