/*
 * Keeps one process-wide theme manager, made without a window on first use and replaced at launch
 * by one bound to the window. The manager stores the chosen theme mode and turns it into the
 * window's interface style.
 */
#include "App/AppThemeManager.h"

#include "foundation/UserDefaults.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

namespace {
// A function-local static, created on first use; shared() and makeShared() both reach the manager
// through it.
std::unique_ptr<AppThemeManager>& sharedManager() {
    static std::unique_ptr<AppThemeManager> manager;
    return manager;
}
}  // namespace

AppThemeManager& AppThemeManager::shared() {
    auto& manager = sharedManager();
    // A later makeShared replaces this window-less manager with a new one.
    if (!manager) manager = std::make_unique<AppThemeManager>(nullptr);
    return *manager;
}

void AppThemeManager::makeShared(std::shared_ptr<UIWindow> window) {
    sharedManager() = std::make_unique<AppThemeManager>(std::move(window));
}

AppThemeManager::AppThemeManager(std::shared_ptr<UIWindow> window) : window(std::move(window)) {}

bool AppThemeManager::apply(typeMode mode) {
    // The raw value is both what is stored and the UIUserInterfaceStyle it is cast to, so the two
    // enums must share numbering.
    int raw = rawValue(mode);
    // A failed store returns false before the window is touched.
    if (!UserDefaults::standard().set("kAppTheme", PropertyValue(raw))) return false;
    // Without a window, storing the mode is all there is to do, and it still counts as applied.
    if (!window) return true;
    // The lambda holds a copy of the shared_ptr, so the window stays alive until the 0.3 s
    // transition block runs.
    auto target = window;
    UIView::transition(target, 0.3, UIViewAnimationOptionTransitionCrossDissolve,
                       [target, raw] { target->overrideUserInterfaceStyle = UIUserInterfaceStyle(raw); });
    return true;
}

UIUserInterfaceStyle AppThemeManager::currentStyle() const {
    // An unspecified override means the window follows the system, so the main screen's traits
    // decide.
    if (window && window->overrideUserInterfaceStyle != UIUserInterfaceStyle::unspecified) return window->overrideUserInterfaceStyle;
    return UIScreen::main().traitCollection().userInterfaceStyle;
}
