#pragma once

#include <memory>
#include <string>

#include "App/RouterProtocol.h"
#include "App/ViewController.h"
#include "Utility/VPNManager/OpenVPNManager.h"

// The home screen, root of the first tab. It owns the connection controller
// it is handed (the tab bar hands each main screen a new one).
class MainVC : public ViewController {
public:
    using super = ViewController;

    // Loaded from nib "MainVC"; title is the screen's title.
    MainVC(const std::string& title, std::shared_ptr<OpenVPNManager> vpnManager, std::weak_ptr<RouterProtocol> router);

    const std::shared_ptr<OpenVPNManager> vpnManager;
    const std::weak_ptr<RouterProtocol> router;

    void viewDidLoad() override;
    // The controller's streams come from its tasks on any thread: the screen
    // observes them on the main loop.
    virtual void bind();
};
