/*
 * The screen loads from the layout "EnterCodeVC" and wires its outlets and actions in
 * declareConnections. On load it sets its texts, makes itself the code row's delegate and
 * subscribes to the model's loading, success, error and resend-button streams. The row reports
 * each whole code into code_, and the apply button sends that value. Success and the close button
 * dismiss everything over the window root. Back closes only this screen.
 */
#include "Auth/EnterCodeVC.h"

#include "App/UILabelExtension.h"
#include "App/UIViewExtension.h"
#include "Auth/PresentedScreens.h"
#include "Auth/ScreenEvent.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"

EnterCodeVC::EnterCodeVC(const std::string& name, const std::string& email, bool showsBottomBar,
                         std::shared_ptr<EnterCodeVM> viewModel)
    : ViewController(std::string("EnterCodeVC")), email(email), name(name), viewModel(std::move(viewModel)) {
    // A false showsBottomBar hides the bottom bar when this screen is pushed.
    hidesBottomBarWhenPushed = !showsBottomBar;
}

void EnterCodeVC::viewDidLoad() {
    ViewController::viewDidLoad();
    setupUI();
    bind();
    logScreenEvent("code.open");
}

void EnterCodeVC::setupUI() {
    auto& texts = LangManager::shared();
    if (auto label = nameVCLabel.lock()) label->setText(name);
    // The back arrow points the way the language reads.
    if (auto button = backButton.lock(); button && UserDefaultsHelper::shared().appLanguage() == "fa")
        if (auto arrow = button->image()) button->setImage(arrow->withHorizontallyFlippedOrientation(), UIControlStateNormal);
    // shared_from_this requires the screen to be owned by a std::shared_ptr by the time its view
    // loads; otherwise it throws std::bad_weak_ptr.
    if (auto row = codeView.lock()) row->setDelegateOTP(std::static_pointer_cast<EnterCodeVC>(shared_from_this()));
    if (auto label = labelInfoLabel.lock()) {
        label->setText(texts.localized("confirm_email_text_about"));
        setLineSpacing(*label, 1.2, 1.2);
    }
    if (auto label = titleLabel.lock()) label->setText(texts.localized("confirm_email_text"));
    if (auto button = checkCodeButton.lock()) button->setTitle(texts.localized("confirm_email_btn"), UIControlStateNormal);
    if (auto button = sendNewCodeButton.lock()) {
        button->setTitle(texts.localized("confirm_email_btn_new_code"), UIControlStateNormal);
        auto& title = button->titleLabel();
        title.textAlignment = NSTextAlignment::center;
        // numberOfLines 0 lets the title wrap onto as many lines as it needs, which covers the
        // longer countdown text.
        title.numberOfLines = 0;
    }
}

void EnterCodeVC::bind() {
    // Subscribers hold only a weak reference. The screen holds the model, so a strong capture in
    // the model's subjects would keep both alive.
    std::weak_ptr<EnterCodeVC> weak = std::static_pointer_cast<EnterCodeVC>(shared_from_this());
    viewModel->loading
        .subscribe([weak](bool show) {
            if (auto self = weak.lock()) self->setLoading(show);
        })
        .disposed(disposeBag);
    viewModel->success
        .subscribe([weak](bool) {
            // This also closes the sign-in screen under this one.
            if (auto self = weak.lock()) dismissToWindowRoot(*self->view());
        })
        .disposed(disposeBag);
    viewModel->error
        .subscribe([weak](const std::string& text) {
            if (auto self = weak.lock()) self->showError(text);
        })
        .disposed(disposeBag);
    viewModel->resendButton
        .subscribe([weak](const ResendButtonState& state) {
            if (auto self = weak.lock()) self->showResendButton(state);
        })
        .disposed(disposeBag);
}

void EnterCodeVC::showError(const std::string& text) {
    // Every field of the code row gets the red border. otpEditingBegan later resets only the
    // label's text, not the borders.
    if (auto row = codeView.lock())
        for (const auto& field : row->fields()) setBorder(*field, UIColor::named("RedProject"), 8, 1);
    if (auto label = errorLabel.lock()) label->setText(text);
}

void EnterCodeVC::showResendButton(const ResendButtonState& state) {
    auto button = sendNewCodeButton.lock();
    if (!button) return;
    auto& texts = LangManager::shared();
    button->isUserInteractionEnabled = state.enabled;
    // With secondsLeft set, the state {false, 42} gives the timer text followed by " 42" on a
    // locked button. Without it, the plain "new code" title shows.
    button->setTitle(state.secondsLeft ? texts.localized("confirm_email_new_code_timer") + " " + std::to_string(*state.secondsLeft)
                                       : texts.localized("confirm_email_btn_new_code"),
                     UIControlStateNormal);
}

void EnterCodeVC::closeTap(const NSObjectPtr&) {
    logScreenEvent("code.btn.close");
    dismissToWindowRoot(*view());
}

void EnterCodeVC::backTap(const NSObjectPtr&) { closeScreen(false); }

void EnterCodeVC::sendCodeTap(const NSObjectPtr&) {
    logScreenEvent("code.btn.apply");
    // code_ is empty if the row never reported a whole code, and that empty code is sent as it is.
    viewModel->checkCode(code_, email, 0);
}

void EnterCodeVC::getCodeAgain(const NSObjectPtr&) {
    logScreenEvent("code.btn.send_new_code");
    // The model starts the lock and countdown, and its states come back through resendButton.
    viewModel->sendNewCode(email);
}

void EnterCodeVC::otpEntered(const std::string& code) { code_ = code; }

void EnterCodeVC::otpEditingBegan() {
    if (auto label = errorLabel.lock()) label->setText(" ");
}

void EnterCodeVC::touchesBegan(const UITouchSet&, const UIEvent&) { view()->endEditing(true); }

// The base class's connections are declared first. Each name must match the one used in the layout
// file.
void EnterCodeVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    c.outlet("codeView", codeView);
    c.outlet("titleLabel", titleLabel);
    c.outlet("labelInfoLabel", labelInfoLabel);
    c.outlet("checkCodeButton", checkCodeButton);
    c.outlet("sendNewCodeButton", sendNewCodeButton);
    c.outlet("nameVCLabel", nameVCLabel);
    c.outlet("errorLabel", errorLabel);
    c.outlet("backButton", backButton);
    c.action("closeTap:", [this](const NSObjectPtr& sender) { closeTap(sender); });
    c.action("backTap:", [this](const NSObjectPtr& sender) { backTap(sender); });
    c.action("sendCodeTap:", [this](const NSObjectPtr& sender) { sendCodeTap(sender); });
    c.action("getCodeAgain:", [this](const NSObjectPtr& sender) { getCodeAgain(sender); });
}
