/*
 * Shows the sent-ticket confirmation with texts from the language pack. Its close button pops back
 * past the ticket form to a settings screen.
 */
#include "Settings/SendRequestResultVC.h"

#include "App/UILabelExtension.h"
#include "Settings/SettingsVC.h"
#include "Storage/LangManager.h"
#include "uikit/UINavigationController.h"

SendRequestResultVC::SendRequestResultVC(const std::string& title) : ViewController("SendRequestResultVC") { setTitle(title); }

void SendRequestResultVC::viewDidLoad() {
    ViewController::viewDidLoad();
    // Set in viewDidLoad, so it only has an effect if the screen loads before it is pushed.
    hidesBottomBarWhenPushed = true;
    auto& texts = LangManager::shared();
    if (auto button = closeButton.lock()) button->setTitle(texts.localized("write_question_close_btn"), UIControlStateNormal);
    if (auto label = titleInfoLabel.lock()) label->setText(texts.localized("write_question_message_sent"));
    if (auto label = subInfoLabel.lock()) {
        label->setText(texts.localized("write_question_we_answer"));
        setLineSpacing(*label, 1.2, 1.2);
    }
}

void SendRequestResultVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void SendRequestResultVC::closeTap(const NSObjectPtr&) {
    if (auto navigation = navigationController()) {
        // The stack is walked from its bottom, so the lowest SettingsVC is the one returned to,
        // and the form and this screen are both dropped.
        for (const auto& screen : navigation->viewControllers())
            if (std::dynamic_pointer_cast<SettingsVC>(screen)) {
                navigation->popToViewController(screen, true);
                return;
            }
    }
    // Without a navigation stack or a settings screen in it, only this screen closes, without
    // animation.
    closeScreen(false);
}

void SendRequestResultVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("titleInfoLabel", titleInfoLabel);
    c.outlet("subInfoLabel", subInfoLabel);
    c.outlet("closeButton", closeButton);
    c.action("closeTap:", [this](const NSObjectPtr& sender) { closeTap(sender); });
}
