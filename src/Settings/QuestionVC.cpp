/*
 * Builds a one-button popup from three strings given at construction and shows them once its
 * layout has loaded. Both the close control and the button close it with an animation; only the
 * button also runs actionTap.
 */
#include "Settings/QuestionVC.h"

QuestionVC::QuestionVC(std::string mainText, std::string subText, std::string buttonText)
    : ViewController(std::string("QuestionVC")),
      mainText(std::move(mainText)),
      subText(std::move(subText)),
      buttonText(std::move(buttonText)) {
    // Presented over the full screen, so the screen beneath stays visible through the clear
    // background set in viewDidLoad.
    modalPresentationStyle = UIModalPresentationStyle::overFullScreen;
}

void QuestionVC::viewDidLoad() {
    ViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::clear());
    if (auto label = mainTextLabel.lock()) label->setText(mainText);
    if (auto label = subTextLabel.lock()) label->setText(subText);
    if (auto button = actionButton.lock()) button->setTitle(buttonText, UIControlStateNormal);
}

// Closing this way never runs actionTap.
void QuestionVC::closeVC(const NSObjectPtr&) { closeScreen(true); }

void QuestionVC::actionTapped(const NSObjectPtr&) {
    closeScreen(true);
    // Runs after the close is asked for, so the callback can present something of its own.
    if (actionTap) actionTap();
}

void QuestionVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("mainTextLabel", mainTextLabel);
    c.outlet("subTextLabel", subTextLabel);
    c.outlet("actionButton", actionButton);
    c.action("closeVC:", [this](const NSObjectPtr& sender) { closeVC(sender); });
    c.action("actionTapped:", [this](const NSObjectPtr& sender) { actionTapped(sender); });
}
