#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Auth/AuthViewModel.h"
#include "authservices/ASAuthorization.h"
#include "authservices/ASAuthorizationController.h"
#include "authservices/ASAuthorizationError.h"
#include "googlesignin/GIDSignIn.h"
#include "rx/PublishSubject.h"

// The sign-in screen's model: the e-mail code request, Google sign-in and
// Sign in with Apple, each ending in the stored identity and a cached
// start-up reply. It logs the outcome events; the screen logs its opening and
// its taps. Create with std::make_shared.
class AuthVM : public AuthViewModel {
public:
    static constexpr const char* socialGoogle = "gl";
    static constexpr const char* socialApple = "ap";

    explicit AuthVM(RequestEngine engine = serviceRequestEngine(), GIDSignIn& googleSignIn = GIDSignIn::sharedInstance());
    // A Google sign-in still waiting for its browser ends with the model.
    ~AuthVM() override;

    // true: "auth.start" answered and its verification id and token are stored.
    rx::PublishSubject<bool> success;
    // true: a Google or Apple sign-in is stored and the start-up reply cached.
    rx::PublishSubject<bool> successSocial;
    // A failure that is not the e-mail's (a Google or Apple answer without a
    // usable e-mail or token, a browser that could not be opened, a keychain
    // that cannot keep the sign-in): the text for the error label, shown
    // without marking the e-mail field.
    rx::PublishSubject<std::string> socialError;

    // "auth.start" for email exactly as typed. loading goes true for the request.
    void sendCode(const std::string& email, std::int64_t attempt);
    // "auth.social"; a retry carries the same authorization code.
    void socialAuth(const std::string& email, const std::string& authId, const std::string& socialType,
                    const std::optional<std::string>& appleAuthCode, std::int64_t attempt);

    // The interactive Google sign-in, with loading true while it runs; then
    // "auth.social" with the profile's e-mail and the ID token. A browser
    // that could not be opened is said; a cancelled or failed sign-in shows
    // nothing more.
    void googleAuth();

    // The Apple ID request (e-mail scope only) for the screen to perform; the
    // screen is its delegate and presentation-context provider and hands the
    // answers to the two methods below.
    static std::shared_ptr<ASAuthorizationController> appleAuthorizationController();
    // Signs in with an Apple ID credential (other kinds are ignored), using the
    // e-mail stored for the same Apple user when the credential has none.
    void appleAuthorizationCompleted(const ASAuthorization& authorization);
    void appleAuthorizationFailed(const ASAuthorizationError& error);

private:
    void fetchStartupData();
    void showSocialError(const char* provider);

    GIDSignIn& googleSignIn_;
    bool googleSignInRunning_ = false;
};
