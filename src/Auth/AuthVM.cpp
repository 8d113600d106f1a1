#include "Auth/AuthVM.h"

#include "API/Requests/AuthWithSocial.h"
#include "App/PackText.h"
#include "Storage/KeychainService.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/AnalyticsUser.h"
#include "foundation/UTF8.h"

AuthVM::AuthVM(RequestEngine engine, GIDSignIn& googleSignIn)
    : AuthViewModel(std::move(engine)), googleSignIn_(googleSignIn) {}

AuthVM::~AuthVM() {
    if (googleSignInRunning_) googleSignIn_.cancel();
}

void AuthVM::sendCode(const std::string& email, std::int64_t attempt) {
    sendAuthStart(email, attempt, [this, email](const ApiResult& result) {
        if (const auto* retry = result.asRetry()) return sendCode(email, retry->attempt);
        if (const auto* failure = result.asFailure()) {
            logEvent("auth.event.email_error");
            return handleError(failure->error);
        }
        // A token the keychain refused still opens the code entry (the code
        // is on its way), which says why the code cannot be checked.
        if (storeVerification(result.asSuccess()->payload) == Stored::malformed) {
            logEvent("auth.event.email_error");
            return error.onNext("unknown Error");
        }
        success.onNext(true);
    });
}

void AuthVM::socialAuth(const std::string& email, const std::string& authId, const std::string& socialType,
                        const std::optional<std::string>& appleAuthCode, std::int64_t attempt) {
    loading.onNext(true);
    const API::Auth::AuthWithSocial request(email, socialType, authId, appleAuthCode);
    send(request, attempt, [this, email, authId, socialType, appleAuthCode](const ApiResult& result) {
        loading.onNext(false);
        // A retry is the same request again, the authorization code included.
        if (const auto* retry = result.asRetry()) return socialAuth(email, authId, socialType, appleAuthCode, retry->attempt);
        if (const auto* failure = result.asFailure()) {
            logEvent("auth.event.email_error");
            return handleError(failure->error);
        }
        std::shared_ptr<MainUser> user;
        const auto stored = storeSignedInUser(result.asSuccess()->payload, user);
        if (stored != Stored::yes) logEvent("auth.event.email_error");
        // Not the e-mail's fault: said without marking its field.
        if (stored == Stored::keychainRefused) return socialError.onNext(keychainUnreachableText());
        if (stored == Stored::malformed) return error.onNext("unknown Error");
        UserDefaultsHelper::shared().saveUser(user);
        logEvent("auth.event.social_success");
        fetchStartupData();
    });
}

void AuthVM::fetchStartupData() {
    fetchMain(0, [this](const MainFetch& fetch) {
        switch (fetch.outcome) {
            case MainFetch::Outcome::cached:
                successSocial.onNext(true);
                updateAnalyticsUser();
                return;
            case MainFetch::Outcome::undecodable: return error.onNext("unknown Error");
            case MainFetch::Outcome::failed: return handleError(*fetch.failure);
        }
    });
}

void AuthVM::googleAuth() {
    loading.onNext(true);
    googleSignInRunning_ = true;
    std::weak_ptr<AuthViewModel> weak = weak_from_this();
    googleSignIn_.signIn([weak](std::optional<GIDSignInResult> result, std::optional<GIDSignInError> failure) {
        auto self = std::static_pointer_cast<AuthVM>(weak.lock());
        if (!self) return;
        self->googleSignInRunning_ = false;
        self->loading.onNext(false);
        // A browser that never opened is a failed sign-in the person has not
        // seen; cancelled or failed after it opened, they saw it: nothing to add.
        if (failure && failure->code == GIDSignInErrorCode::browserUnavailable) {
            logEvent("auth.event.social_error", {{"error_social", "google"}});
            return self->socialError.onNext(packText("browser_unavailable"));
        }
        if (failure) return;
        if (!result || !result->user.profile || !result->user.idToken) return self->showSocialError("google");
        self->socialAuth(result->user.profile->email, result->user.idToken->tokenString, socialGoogle, std::nullopt, 0);
    });
}

std::shared_ptr<ASAuthorizationController> AuthVM::appleAuthorizationController() {
    auto request = ASAuthorizationAppleIDProvider().createRequest();
    request.requestedScopes = {ASAuthorizationScope::email};
    return ASAuthorizationController::make({request});
}

void AuthVM::appleAuthorizationCompleted(const ASAuthorization& authorization) {
    const auto* credential = std::get_if<ASAuthorizationAppleIDCredential>(&authorization.credential);
    if (!credential) return;
    KeychainService keychain;
    // Apple sends the address only on the first authorization of an Apple ID;
    // later ones use the address kept for that same Apple user.
    const std::string email =
        credential->email && !credential->email->empty() ? *credential->email : keychain.appleEmail(credential->user);
    // A missing code reads as empty data, so as an empty text; bytes that are
    // not UTF-8 give no code at all.
    std::optional<std::string> code = std::string();
    if (credential->authorizationCode) {
        std::string bytes(credential->authorizationCode->begin(), credential->authorizationCode->end());
        code = isValidUTF8(bytes) ? std::optional(bytes) : std::nullopt;
    }
    if (email.empty()) return showSocialError("apple");
    keychain.saveAppleEmail(credential->user, email);
    socialAuth(email, credential->user, socialApple, code, 0);
}

void AuthVM::appleAuthorizationFailed(const ASAuthorizationError&) { logEvent("auth.event.social_error", {{"error_social", "apple"}}); }

void AuthVM::showSocialError(const char* provider) {
    socialError.onNext(LangManager::shared().errorText("apple_need_correct_email"));
    logEvent("auth.event.social_error", {{"error_social", provider}});
}
