#pragma once

#include <memory>
#include <string>

#include "App/ViewController.h"
#include "Utility/VPNManager/OpenVPNManager.h"

// The home screen, root of the first tab. Each main screen owns its own
// connection controller, so a rebuilt tab bar brings a new one.
class MainVC : public ViewController {
public:
    using super = ViewController;

    // Loaded from nib "MainVC"; title is the screen's title.
    explicit MainVC(const std::string& title);

    const std::shared_ptr<OpenVPNManager> vpnManager = std::make_shared<OpenVPNManager>();
};
