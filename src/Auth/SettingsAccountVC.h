#pragma once

#include <memory>
#include <string>

#include "App/BorderTextField.h"
#include "App/ViewController.h"
#include "Auth/SettingsAccountVM.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"

// The account screen: the user's id (copied to the pasteboard on request)
// and e-mail, log out and delete account, each confirmed first. Both end
// signed out with the tunnel stopped and the screen popped. Pushed onto the
// settings navigation; loaded from the layout file "SettingsAccountVC".
class SettingsAccountVC : public ViewController {
public:
    using super = ViewController;

    // vpnManager: the main screen's connection controller, held weakly (the
    // main screen owns it); the engine sends the screen's requests.
    SettingsAccountVC(const std::string& title, std::weak_ptr<OpenVPNManager> vpnManager,
                      RequestEngine engine = serviceRequestEngine());

    std::weak_ptr<BorderTextField> codeField;
    std::weak_ptr<UIButton> removeAccountButton;
    std::weak_ptr<UIButton> exitButton;
    std::weak_ptr<UILabel> userEmailLabel;

    const std::shared_ptr<SettingsAccountVM> viewModel;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    virtual void setupUI();
    virtual void bind();

    void copyCodeTap(const NSObjectPtr& sender);
    void removeAccTap(const NSObjectPtr& sender);
    void exitAccTap(const NSObjectPtr& sender);
    // Stops the tunnel through the main screen's controller, when it still lives.
    void disconnectFromMainScreen();

protected:
    void declareConnections(Connections& c) override;

private:
    const std::weak_ptr<OpenVPNManager> vpnManager_;
};
