/*
 * Checking the mailed code ends in a stored user and a cached start-up reply, and only then does
 * success fire. Resending asks "auth.start" again and starts a repeating one-second timer. The
 * timer counts counterCode_ down from resendLockSeconds and publishes each button state. Every
 * failure is logged as "code.event.code_error" before its text reaches error.
 */
#include "Auth/EnterCodeVM.h"

#include "API/Requests/CheckCode.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/AnalyticsUser.h"
#include "foundation/Timer.h"

EnterCodeVM::EnterCodeVM(RequestEngine engine) : AuthViewModel(std::move(engine)) {}

// The run loop keeps a timer going; the countdown ends with its model.
EnterCodeVM::~EnterCodeVM() {
    if (countdown_) countdown_->invalidate();
}

void EnterCodeVM::fail(const std::string& text) {
    logEvent("code.event.code_error");
    error.onNext(text);
}

void EnterCodeVM::failWith(const RequestAppError& failure) {
    logEvent("code.event.code_error");
    handleError(failure);
}

void EnterCodeVM::checkCode(const std::string& code, const std::string& email, std::int64_t attempt) {
    // Without the verification "auth.start" left the service can only call
    // the right code wrong; a keychain that cannot be asked is said as itself.
    if (!UserDefaultsHelper::shared().verificationToken() && !KeychainService::reachable())
        return fail(keychainUnreachableText());
    // Loading stays on across the check and the start-up fetch, and each path that ends turns it
    // off.
    loading.onNext(true);
    API::Auth::CheckCode request;
    request.deviceId = KeychainService().getDeviceId();
    request.email = email;
    request.code = code;
    send(request, attempt, [this, code, email](const ApiResult& result) {
        if (const auto* retry = result.asRetry()) return checkCode(code, email, retry->attempt);
        if (const auto* failure = result.asFailure()) {
            loading.onNext(false);
            return failWith(failure->error);
        }
        std::shared_ptr<MainUser> user;
        if (const auto stored = storeSignedInUser(result.asSuccess()->payload, user); stored != Stored::yes) {
            loading.onNext(false);
            return fail(stored == Stored::keychainRefused ? keychainUnreachableText() : "unknown Error");
        }
        logEvent("code.event.success");
        // The overlay stays up until the start-up reply is in.
        fetchMain(0, [this](const MainFetch& fetch) {
            loading.onNext(false);
            // An undecodable reply and a failed fetch both show "unknown Error". The failure's own
            // error is not passed on.
            if (fetch.outcome != MainFetch::Outcome::cached) return fail("unknown Error");
            updateAnalyticsUser();
            success.onNext(true);
        });
    });
}

void EnterCodeVM::resendCode(const std::string& email, std::int64_t attempt) {
    sendAuthStart(email, attempt, [this, email](const ApiResult& result) {
        if (const auto* retry = result.asRetry()) return resendCode(email, retry->attempt);
        if (const auto* failure = result.asFailure()) return failWith(failure->error);
        const auto stored = storeVerification(result.asSuccess()->payload);
        // A resend that succeeds emits nothing, so the screen hears only about failures.
        if (stored != Stored::yes) fail(stored == Stored::keychainRefused ? keychainUnreachableText() : "unknown Error");
    });
}

void EnterCodeVM::sendNewCode(const std::string& email) {
    // The earlier timer is stopped first, so repeated taps never leave two timers ticking.
    if (countdown_) countdown_->invalidate();
    counterCode_ = resendLockSeconds;
    resendButton.accept({false, std::nullopt});
    resendCode(email, 0);
    std::weak_ptr<AuthViewModel> weak = weak_from_this();
    // The closure holds the model weakly, and the destructor stops the timer.
    countdown_ = Timer::scheduledTimer(1.0, true, [weak](Timer&) {
        if (auto self = weak.lock()) static_cast<EnterCodeVM&>(*self).tick();
    });
}

void EnterCodeVM::tick() {
    // With a lock of 3, the first tick shows 2, the second shows 1 and the third unlocks the
    // button. The button stays locked for the whole lock time in seconds.
    if (counterCode_ < 2) {
        countdown_->invalidate();
        // Clearing the pointer stops the destructor and the next sendNewCode from invalidating
        // this timer a second time.
        countdown_.reset();
        counterCode_ = resendLockSeconds;
        resendButton.accept({true, std::nullopt});
        return;
    }
    --counterCode_;
    resendButton.accept({false, counterCode_});
}
