/*
 * The email sign-in screen. viewDidLoad fills the texts from LangManager, then binds the view
 * model's subjects to the loading overlay, the code entry screen, the step after social sign-in
 * and the error label. Taps log a screen event and hand off to the view model. Apple sign-in runs
 * through an authorization controller whose callbacks this screen receives and passes to the view
 * model. The request engine is kept to build the code entry screen's model.
 */
#include "Auth/AuthVC.h"

#include "App/TextHelpers.h"
#include "App/UILabelExtension.h"
#include "App/UIViewExtension.h"
#include "Auth/EnterCodeVC.h"
#include "Auth/PresentedScreens.h"
#include "Auth/ScreenEvent.h"
#include "Storage/LangManager.h"

AuthVC::AuthVC(const std::string& name, bool showsBottomBar, RequestEngine engine, GIDSignIn& googleSignIn)
    : ViewController(std::string("AuthVC")),
      viewModel(std::make_shared<AuthVM>(engine, googleSignIn)),
      name(name),
      engine_(std::move(engine)) {
    // The flag is stored inverted; setupUI and openCodeEntry read it back.
    hidesBottomBarWhenPushed = !showsBottomBar;
}

void AuthVC::viewDidLoad() {
    ViewController::viewDidLoad();
    setupUI();
    bind();
    // This logs one open event per load, not per appearance.
    logScreenEvent("auth.open");
}

void AuthVC::setupUI() {
    auto& texts = LangManager::shared();
    if (auto label = nameVCLabel.lock()) label->setText(name);
    // The close button shows only when the bottom bar is hidden, which is when showsBottomBar was
    // false.
    if (auto button = closeButton.lock()) button->setHidden(!hidesBottomBarWhenPushed);
    if (auto label = enterWithSocialLabel.lock()) label->setText(texts.localized("reg_text_log_social_network"));
    if (auto label = labelInfoLabel.lock()) {
        label->setText(texts.localized("reg_message_about_require"));
        // Line spacing is applied after the text is set, since setLineSpacing leaves a label
        // without text alone.
        setLineSpacing(*label, 1.2, 1.2);
    }
    if (auto label = titleLabel.lock()) label->setText(texts.localized("reg_text_about_require"));
    if (auto button = sendCodeButton.lock()) button->setTitle(texts.localized("reg_btn"), UIControlStateNormal);
    if (auto field = emailTextField.lock()) {
        field->placeholder = texts.localized("reg_input_hint_email");
        field->keyboardType = UIKeyboardType::emailAddress;
        // Caps input at maximumEmailLength, 254 characters.
        field->maximumLength = maximumEmailLength;
        // Each time editing begins, an event is logged through emailStartChange:.
        field->addTarget(shared_from_this(), "emailStartChange:", UIControlEventEditingDidBegin);
    }
}

void AuthVC::bind() {
    // Subscriptions hold the screen weakly and end with its dispose bag, so the view model cannot
    // keep the screen alive.
    std::weak_ptr<AuthVC> weak = std::static_pointer_cast<AuthVC>(shared_from_this());
    viewModel->loading
        .subscribe([weak](bool show) {
            if (auto self = weak.lock()) self->setLoading(show);
        })
        .disposed(disposeBag);
    viewModel->success
        .subscribe([weak](bool) {
            if (auto self = weak.lock()) self->openCodeEntry();
        })
        .disposed(disposeBag);
    viewModel->successSocial
        .subscribe([weak](bool) {
            // A successful social sign-in skips code entry and hands the view to
            // dismissToWindowRoot.
            if (auto self = weak.lock()) dismissToWindowRoot(*self->view());
        })
        .disposed(disposeBag);
    viewModel->error
        .subscribe([weak](const std::string& text) {
            // Errors from the email flow also mark the email field; social sign-in errors only set
            // the label.
            if (auto self = weak.lock()) self->showError(text, true);
        })
        .disposed(disposeBag);
    viewModel->socialError
        .subscribe([weak](const std::string& text) {
            if (auto self = weak.lock()) self->showError(text, false);
        })
        .disposed(disposeBag);
}

void AuthVC::openCodeEntry() {
    auto field = emailTextField.lock();
    if (field) field->updateBorder(false);
    // Handed on as it stands; presented full screen, the code entry covers the tab bar either way.
    auto entry = std::make_shared<EnterCodeVC>(LangManager::shared().localized("confirm_email_title"), field ? field->text() : "",
                                               hidesBottomBarWhenPushed, std::make_shared<EnterCodeVM>(engine_));
    entry->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    present(entry, true);
}

void AuthVC::showError(const std::string& text, bool markEmail) {
    // The red border stays until changedText: or openCodeEntry calls updateBorder(false) on the
    // field.
    if (auto field = emailTextField.lock(); field && markEmail) setBorder(*field, UIColor::named("RedProject"), 8, 1);
    if (auto label = errorLabel.lock()) label->setText(text);
}

void AuthVC::closeTap(const NSObjectPtr&) {
    logScreenEvent("auth.btn.close");
    dismiss(true);
}

void AuthVC::changedText(const NSObjectPtr&) {
    // A space keeps the label's height.
    if (auto label = errorLabel.lock()) label->setText(" ");
    if (auto field = emailTextField.lock()) field->updateBorder(false);
}

void AuthVC::googleAuth(const NSObjectPtr&) {
    logScreenEvent("auth.btn.google");
    viewModel->googleAuth();
}

void AuthVC::appleAuth(const NSObjectPtr&) {
    logScreenEvent("auth.btn.apple");
    actionHandleAppleSignin();
}

void AuthVC::sendCodeTap(const NSObjectPtr&) {
    logScreenEvent("auth.btn.reg");
    auto field = emailTextField.lock();
    // If the field is gone, an empty address is sent.
    viewModel->sendCode(field ? field->text() : "", 0);
}

void AuthVC::emailStartChange(const NSObjectPtr&) { logScreenEvent("auth.event.type_email"); }

void AuthVC::actionHandleAppleSignin() {
    auto controller = AuthVM::appleAuthorizationController();
    auto self = std::static_pointer_cast<AuthVC>(shared_from_this());
    // This screen is both delegate and presentation provider, so the controller's results arrive
    // in the two callbacks below.
    controller->delegate = std::static_pointer_cast<ASAuthorizationControllerDelegate>(self);
    controller->presentationContextProvider = std::static_pointer_cast<ASAuthorizationControllerPresentationContextProviding>(self);
    controller->performRequests();
}

void AuthVC::authorizationControllerDidCompleteWithAuthorization(ASAuthorizationController&, const ASAuthorization& authorization) {
    viewModel->appleAuthorizationCompleted(authorization);
}

void AuthVC::authorizationControllerDidCompleteWithError(ASAuthorizationController&, const ASAuthorizationError& error) {
    viewModel->appleAuthorizationFailed(error);
}

ASPresentationAnchor AuthVC::presentationAnchor(ASAuthorizationController&) {
    // Without a loaded view there is no anchor window.
    auto root = viewIfLoaded();
    return root ? root->window() : nullptr;
}

void AuthVC::declareConnections(Connections& c) {
    ViewController::declareConnections(c);
    // Outlet names must match the connection names in the layout file.
    c.outlet("googleButton", googleButton);
    c.outlet("appleButton", appleButton);
    c.outlet("enterWithSocialLabel", enterWithSocialLabel);
    c.outlet("titleLabel", titleLabel);
    c.outlet("labelInfoLabel", labelInfoLabel);
    c.outlet("errorLabel", errorLabel);
    c.outlet("sendCodeButton", sendCodeButton);
    c.outlet("emailTextField", emailTextField);
    c.outlet("nameVCLabel", nameVCLabel);
    c.outlet("closeButton", closeButton);
    c.action("closeTap:", [this](const NSObjectPtr& sender) { closeTap(sender); });
    c.action("changedText:", [this](const NSObjectPtr& sender) { changedText(sender); });
    c.action("googleAuth:", [this](const NSObjectPtr& sender) { googleAuth(sender); });
    c.action("appleAuth:", [this](const NSObjectPtr& sender) { appleAuth(sender); });
    c.action("sendCodeTap:", [this](const NSObjectPtr& sender) { sendCodeTap(sender); });
    c.action("emailStartChange:", [this](const NSObjectPtr& sender) { emailStartChange(sender); });
}
