#pragma once

#include <functional>
#include <string>

#include "App/BlueButton.h"
#include "App/ViewController.h"
#include "uikit/UILabel.h"

// A one-button popup laid over the current screen: a title, a text and a
// button. Presented over the full screen on a clear background, it closes
// with a fade from its button or its close control.
class QuestionVC : public ViewController {
public:
    using super = ViewController;

    // Loaded from the layout "QuestionVC".
    QuestionVC(std::string mainText, std::string subText, std::string buttonText);

    std::weak_ptr<UILabel> mainTextLabel;
    std::weak_ptr<UILabel> subTextLabel;
    std::weak_ptr<BlueButton> actionButton;
    // Runs once per button tap, after the close was asked for and before the popup has gone.
    std::function<void()> actionTap;

    const std::string mainText;
    const std::string subText;
    const std::string buttonText;

    void viewDidLoad() override;
    virtual void closeVC(const NSObjectPtr& sender);
    virtual void actionTapped(const NSObjectPtr& sender);

protected:
    void declareConnections(Connections& c) override;
};
