#pragma once

#include <memory>

#include "App/RouterProtocol.h"
#include "Settings/SettingsScreens.h"
#include "uikit/UITabBarController.h"

// The app's two tabs: index 0 home (the main screen), index 1 settings.
// It is its own tab bar delegate and cross-fades every tab switch. It builds
// both screens, handing each its collaborators and the router, which its
// creator sets before the view loads.
class OpenVPNManager;

class MainTabBarVC : public UITabBarController, public UITabBarControllerDelegate {
public:
    using super = UITabBarController;
    static constexpr int homeIndex = 0;
    static constexpr int settingsIndex = 1;

    std::weak_ptr<RouterProtocol> router;

    void viewDidLoad() override;
    virtual void setupTabs();
    // What the settings pages may open outside themselves; the account screen
    // stops the tunnel through the main screen's connection controller.
    static std::shared_ptr<const SettingsScreens> settingsScreens(std::weak_ptr<OpenVPNManager> connection);
    // Tab titles read afresh from the language store; images stay.
    virtual void updateTabTitles();

    bool shouldSelect(UITabBarController&, const std::shared_ptr<UIViewController>&) override { return true; }
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(UITabBarController&,
                                                                            const std::shared_ptr<UIViewController>&,
                                                                            const std::shared_ptr<UIViewController>&) override;
};
