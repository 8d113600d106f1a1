#pragma once

#include <memory>

#include "Storage/AppThemeTypeMode.h"
#include "uikit/UITraitCollection.h"

class UIWindow;

// Stores the user's theme and applies it to the app's window; tells which
// interface style is in force.
class AppThemeManager {
public:
    using typeMode = AppThemeTypeMode;

    // The shared manager on the window the shell handed over; until then one
    // without a window, which stores modes and answers the system's style.
    static AppThemeManager& shared();
    // At launch the shell makes the shared manager on the router's window.
    static void makeShared(std::shared_ptr<UIWindow> window);
    explicit AppThemeManager(std::shared_ptr<UIWindow> window);

    const std::shared_ptr<UIWindow> window;

    // Stores mode under "kAppTheme", then cross-dissolves the window into its
    // style. A mode the store cannot take changes nothing: false.
    bool apply(typeMode mode);
    // The window's forced style, else the system's.
    UIUserInterfaceStyle currentStyle() const;
};
