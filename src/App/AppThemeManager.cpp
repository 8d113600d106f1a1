#include "App/AppThemeManager.h"

#include "foundation/UserDefaults.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

AppThemeManager& AppThemeManager::shared() {
    static AppThemeManager manager([] {
        auto windows = UIApplication::shared().windows();
        return windows.empty() ? std::make_shared<UIWindow>() : windows.front();
    }());
    return manager;
}

AppThemeManager::AppThemeManager(std::shared_ptr<UIWindow> window) : window(std::move(window)) {}

void AppThemeManager::apply(typeMode mode) {
    int raw = rawValue(mode);
    UserDefaults::standard().set("kAppTheme", PropertyValue(raw));
    auto target = window;
    UIView::transition(target, 0.3, UIViewAnimationOptionTransitionCrossDissolve, [target, raw] {
        if (target) target->overrideUserInterfaceStyle = UIUserInterfaceStyle(raw);
    });
}

UIUserInterfaceStyle AppThemeManager::currentStyle() const {
    auto windows = UIApplication::shared().windows();
    if (!windows.empty() && windows.front()->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified)
        return windows.front()->overrideUserInterfaceStyle;
    return UIScreen::main().traitCollection().userInterfaceStyle;
}
