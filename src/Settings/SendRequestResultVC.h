#pragma once

#include <memory>
#include <string>

#include "App/BlueButton.h"
#include "App/ViewController.h"
#include "uikit/UILabel.h"

// Tells the user the support ticket went out. Close leaves the whole ticket
// flow, back to the first settings screen of the stack.
class SendRequestResultVC : public ViewController {
public:
    using super = ViewController;

    // Loaded from nib "SendRequestResultVC"; title is the screen's title.
    explicit SendRequestResultVC(const std::string& title);

    std::weak_ptr<UILabel> titleInfoLabel;
    std::weak_ptr<UILabel> subInfoLabel;
    std::weak_ptr<BlueButton> closeButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Pops to the first settings screen in the stack; without one, closes this screen.
    void closeTap(const NSObjectPtr& sender);

protected:
    void declareConnections(Connections& c) override;
};
