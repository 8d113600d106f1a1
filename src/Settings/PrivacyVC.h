#pragma once

#include <functional>
#include <memory>

#include "App/BlueButton.h"
#include "App/ViewController.h"
#include "uikit/UILabel.h"
#include "uikit/UITextView.h"

// The privacy statement shown before anything else until the user agrees.
// Its texts come from the app's own string table: no language pack exists yet.
// Its link opens through the app's link hand-off.
class PrivacyVC : public ViewController, public UITextViewDelegate {
public:
    using super = ViewController;

    std::weak_ptr<UILabel> titlePrivacylabel;
    std::weak_ptr<UITextView> textPrivacyLabel;
    std::weak_ptr<BlueButton> okButton;
    // Run once the screen has closed after the agreement.
    std::function<void()> complete;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Records the consent before closing, so an interrupted start does not ask again.
    void okTapped(const NSObjectPtr& sender);
    bool shouldInteractWithURL(UITextView& view, const std::string& url) override;

protected:
    void declareConnections(Connections& c) override;
};
