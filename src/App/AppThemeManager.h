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

    // The shared manager, on the app's window (the first window shown).
    static AppThemeManager& shared();
    explicit AppThemeManager(std::shared_ptr<UIWindow> window);

    std::shared_ptr<UIWindow> window;

    // Stores mode under "kAppTheme", then cross-dissolves the window into its style.
    void apply(typeMode mode);
    // The first window's forced style, else the system's.
    UIUserInterfaceStyle currentStyle() const;
};
