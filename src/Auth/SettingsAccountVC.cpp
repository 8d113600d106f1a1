/*
 * Fills the account screen from its outlets and binds the view model's streams: loading drives the
 * overlay, errors show an alert, successExit stops the tunnel and closes the screen, and signedOut
 * disables the account buttons. Each tap logs its screen event. Delete and log out call the model
 * only after the destructive choice of a confirmation alert. The subscriptions hold the screen
 * weakly and end with its disposeBag.
 */
#include "Auth/SettingsAccountVC.h"

#include "App/UIViewControllerExtension.h"
#include "App/UIViewExtension.h"
#include "Auth/ScreenEvent.h"
#include "Storage/LangManager.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPasteboard.h"

// The screen owns its model, while the connection controller is only observed.
SettingsAccountVC::SettingsAccountVC(const std::string& title, std::weak_ptr<OpenVPNManager> vpnManager, RequestEngine engine)
    : ViewController(std::string("SettingsAccountVC")),
      viewModel(std::make_shared<SettingsAccountVM>(std::move(engine))),
      vpnManager_(std::move(vpnManager)) {
    setTitle(title);
    // The tab bar stays hidden while this screen is on the navigation stack.
    hidesBottomBarWhenPushed = true;
}

void SettingsAccountVC::viewDidLoad() {
    ViewController::viewDidLoad();
    setupUI();
    bind();
    logScreenEvent("account.open");
}

void SettingsAccountVC::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // The bar is shown again on every appearance, not only the first.
    if (auto navigation = navigationController()) navigation->setNavigationBarHidden(false, animated);
}

void SettingsAccountVC::setupUI() {
    auto& texts = LangManager::shared();
    // A missing outlet is skipped. The id and e-mail are read once, from the cached reply, when
    // the view loads.
    if (auto field = codeField.lock()) field->setText("ID: " + viewModel->userHashId());
    if (auto button = removeAccountButton.lock()) button->setTitle(texts.localized("account_btn_delete"), UIControlStateNormal);
    if (auto button = exitButton.lock()) {
        button->setTitle(texts.localized("account_btn_exit"), UIControlStateNormal);
        setBorder(*button, UIColor::named("borderColor"), 8, 1);
    }
    if (auto label = userEmailLabel.lock()) label->setText(viewModel->email());
}

void SettingsAccountVC::bind() {
    // Each subscriber holds the screen weakly, so the model's streams keep no reference cycle back
    // to it.
    std::weak_ptr<SettingsAccountVC> weak = std::static_pointer_cast<SettingsAccountVC>(shared_from_this());
    viewModel->loading
        .subscribe([weak](bool show) {
            if (auto self = weak.lock()) self->setLoading(show);
        })
        .disposed(disposeBag);
    viewModel->error
        .subscribe([weak](const std::string& text) {
            if (auto self = weak.lock()) showAlert(*self, text, std::nullopt);
        })
        .disposed(disposeBag);
    viewModel->successExit
        .subscribe([weak](bool) {
            auto self = weak.lock();
            if (!self) return;
            // The tunnel is stopped before the screen closes.
            self->disconnectFromMainScreen();
            self->closeScreen(false);
        })
        .disposed(disposeBag);
    // Signed out here but still on screen (the reload failed): without a
    // token there is nothing left to ask of the account.
    viewModel->signedOut
        .subscribe([weak](bool signedOut) {
            auto self = weak.lock();
            if (!self) return;
            // Both account buttons follow the relay together; a button whose outlet is gone is
            // skipped.
            for (const auto& button : {self->removeAccountButton.lock(), self->exitButton.lock()})
                if (button) button->setEnabled(!signedOut);
        })
        .disposed(disposeBag);
}

void SettingsAccountVC::copyCodeTap(const NSObjectPtr&) {
    logScreenEvent("account.btn.copy_id");
    showToast(LangManager::shared().localized("account_copy_id_alert"));
    // The id is read from the cached reply again at the moment of the tap.
    UIPasteboard::general().string = viewModel->userHashId();
}

void SettingsAccountVC::removeAccTap(const NSObjectPtr&) {
    // Logged before the confirmation, so a deletion that is then cancelled still counts as a tap.
    logScreenEvent("acount.btn.delete");
    auto& texts = LangManager::shared();
    std::weak_ptr<SettingsAccountVM> model = viewModel;
    showActionAlert(*this, texts.localized("account_btn_delete"), texts.localized("account_alert_text"), UIAlertControllerStyle::alert,
                    {{UIAlertActionStyle::destructive, texts.localized("account_alert_btn_yes")},
                     {UIAlertActionStyle::defaultStyle, texts.localized("account_alert_btn_no")}},
                    [model](int index) {
                        // Index 0 is the first action, the destructive yes; any other choice does
                        // nothing. The model is held weakly, and attempt 0 starts the request's
                        // retry count.
                        if (auto viewModel = model.lock(); viewModel && index == 0) viewModel->deleteAccount(0);
                    });
}

void SettingsAccountVC::exitAccTap(const NSObjectPtr&) {
    logScreenEvent("account.btn.exit");
    auto& texts = LangManager::shared();
    std::weak_ptr<SettingsAccountVM> model = viewModel;
    // The question is the alert's title, with an empty message.
    showActionAlert(*this, texts.localized("account_exit_alert_text"), "", UIAlertControllerStyle::alert,
                    {{UIAlertActionStyle::destructive, texts.localized("account_exit_alert_btn_yes")},
                     {UIAlertActionStyle::defaultStyle, texts.localized("account_exit_alert_btn_no")}},
                    [model](int index) {
                        if (auto viewModel = model.lock(); viewModel && index == 0) viewModel->logOut();
                    });
}

void SettingsAccountVC::disconnectFromMainScreen() {
    // Does nothing when the main screen's controller is already gone.
    if (auto manager = vpnManager_.lock()) manager->disconnect();
}

void SettingsAccountVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    // The outlet and action names must match the ids used in the layout file.
    c.outlet("codeField", codeField);
    c.outlet("removeAccountButton", removeAccountButton);
    c.outlet("exitButton", exitButton);
    c.outlet("userEmailLabel", userEmailLabel);
    c.action("copyCodeTap:", [this](const NSObjectPtr& sender) { copyCodeTap(sender); });
    c.action("removeAccTap:", [this](const NSObjectPtr& sender) { removeAccTap(sender); });
    c.action("exitAccTap:", [this](const NSObjectPtr& sender) { exitAccTap(sender); });
}
