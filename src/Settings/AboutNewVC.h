#pragma once

#include <memory>
#include <string>

#include "App/BlueButton.h"
#include "App/ViewController.h"
#include "uikit/UILabel.h"

// The app's version, the legal notice and the links to the privacy policy
// and the terms of use, whose addresses come from the cached "load.main" reply.
class AboutNewVC : public ViewController {
public:
    using super = ViewController;

    // Loaded from nib "AboutNewVC"; title is the screen's title.
    explicit AboutNewVC(const std::string& title);

    std::weak_ptr<UILabel> versionLabel;
    std::weak_ptr<UILabel> infoLabel;
    std::weak_ptr<BlueButton> politicyButton;
    std::weak_ptr<BlueButton> termsButton;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void openPoliticy(const NSObjectPtr& sender);
    void openTerms(const NSObjectPtr& sender);

protected:
    void declareConnections(Connections& c) override;
};
