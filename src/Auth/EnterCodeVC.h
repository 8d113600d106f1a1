#pragma once

#include <memory>
#include <string>

#include "App/BlueButton.h"
#include "App/ViewController.h"
#include "Auth/EnterCodeVM.h"
#include "Auth/OTPInputView.h"
#include "Auth/OTPViewDelegate.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"

// The code entry screen: the mailed code typed into the code row and checked
// with the service; a new code on request, the button then locked for a
// minute with a countdown. Presented full screen over the sign-in screen; an
// accepted code closes both. Loaded from the layout file "EnterCodeVC".
class EnterCodeVC : public ViewController, public OTPViewDelegate {
public:
    using super = ViewController;

    // name: the title shown; email: where the code went.
    EnterCodeVC(const std::string& name, const std::string& email, bool showsBottomBar,
                std::shared_ptr<EnterCodeVM> viewModel = std::make_shared<EnterCodeVM>());

    std::weak_ptr<OTPInputView> codeView;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> labelInfoLabel;
    std::weak_ptr<BlueButton> checkCodeButton;
    std::weak_ptr<UIButton> sendNewCodeButton;
    std::weak_ptr<UILabel> nameVCLabel;
    std::weak_ptr<UILabel> errorLabel;
    std::weak_ptr<UIButton> backButton;

    const std::string email;
    const std::string name;
    const std::shared_ptr<EnterCodeVM> viewModel;
    // The last whole code the row reported; kept when a later entry is incomplete.
    const std::string& code() const { return code_; }

    void viewDidLoad() override;
    virtual void setupUI();
    virtual void bind();

    // Both screens close.
    void closeTap(const NSObjectPtr& sender);
    // Back to the sign-in screen.
    void backTap(const NSObjectPtr& sender);
    void sendCodeTap(const NSObjectPtr& sender);
    void getCodeAgain(const NSObjectPtr& sender);

    void otpEntered(const std::string& code) override;
    void otpIncomplete() override {}
    void otpEditingBegan() override;

    // A touch on the background closes the keyboard.
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;

protected:
    void declareConnections(Connections& c) override;

private:
    void showError(const std::string& text);
    void showResendButton(const ResendButtonState& state);

    std::string code_;
};
