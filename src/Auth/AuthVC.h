#pragma once

#include <memory>
#include <string>

#include "App/BlueButton.h"
#include "App/BorderTextField.h"
#include "App/ViewController.h"
#include "Auth/AuthVM.h"
#include "authservices/ASAuthorizationController.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"

// The sign-in screen: a code mailed to an e-mail address (typed on the code
// entry screen it opens), Google sign-in and Sign in with Apple. Errors show
// in one label; the service's refusals also turn the e-mail field's border
// red. Presented full screen; a social sign-in closes everything presented
// over the window's root. Loaded from the layout file "AuthVC".
class AuthVC : public ViewController,
               public ASAuthorizationControllerDelegate,
               public ASAuthorizationControllerPresentationContextProviding {
public:
    using super = ViewController;

    // name: the title shown. showsBottomBar false (as every opener passes)
    // shows the close button. The engine sends this screen's requests and
    // those of the code entry screen it opens.
    AuthVC(const std::string& name, bool showsBottomBar, RequestEngine engine = serviceRequestEngine(),
           GIDSignIn& googleSignIn = GIDSignIn::sharedInstance());

    std::weak_ptr<UIButton> googleButton;
    std::weak_ptr<UIButton> appleButton;
    std::weak_ptr<UILabel> enterWithSocialLabel;
    std::weak_ptr<UILabel> titleLabel;
    std::weak_ptr<UILabel> labelInfoLabel;
    std::weak_ptr<UILabel> errorLabel;
    std::weak_ptr<BlueButton> sendCodeButton;
    std::weak_ptr<BorderTextField> emailTextField;
    std::weak_ptr<UILabel> nameVCLabel;
    std::weak_ptr<UIButton> closeButton;

    const std::shared_ptr<AuthVM> viewModel;
    const std::string name;

    void viewDidLoad() override;
    virtual void setupUI();
    virtual void bind();

    void closeTap(const NSObjectPtr& sender);
    // The e-mail text changed: the error goes.
    void changedText(const NSObjectPtr& sender);
    void googleAuth(const NSObjectPtr& sender);
    void appleAuth(const NSObjectPtr& sender);
    void sendCodeTap(const NSObjectPtr& sender);
    void emailStartChange(const NSObjectPtr& sender);
    // Performs the Apple ID request with this screen as delegate and anchor.
    void actionHandleAppleSignin();

    void authorizationControllerDidCompleteWithAuthorization(ASAuthorizationController& controller,
                                                             const ASAuthorization& authorization) override;
    void authorizationControllerDidCompleteWithError(ASAuthorizationController& controller,
                                                     const ASAuthorizationError& error) override;
    ASPresentationAnchor presentationAnchor(ASAuthorizationController& controller) override;

protected:
    void declareConnections(Connections& c) override;

private:
    void showError(const std::string& text, bool markEmail);
    void openCodeEntry();

    const RequestEngine engine_;
};
