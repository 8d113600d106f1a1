/*
 * Turns a device token into a registration token and reports it to the delegate on the main queue.
 * All state sits behind one mutex. Each method updates it under the lock, then posts the delegate
 * call or completion after releasing it, so a callback may call back in without deadlocking.
 */
#include "backend/Messaging.h"

#include <random>
#include <utility>

#include "foundation/DispatchQueue.h"

namespace {
// Builds 64 lowercase hex characters, each from one random_device draw taken mod 16.
std::string randomToken() {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string token(64, '0');
    for (auto& c : token) c = digits[random() % 16];
    return token;
}
}  // namespace

Messaging& Messaging::messaging() {
    static Messaging shared;
    return shared;
}

void Messaging::setDelegate(std::weak_ptr<MessagingDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<MessagingDelegate> Messaging::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void Messaging::setAPNSToken(Data deviceToken) {
    std::optional<std::string> token;
    {
        std::lock_guard lock(mutex_);
        // A scripted answer wins exactly once and is consumed; a scripted none leaves the
        // registration token empty.
        if (scripted_) {
            token = *std::exchange(scripted_, std::nullopt);
        } else if (apnsToken_ == deviceToken && fcmToken_) {
            token = fcmToken_;  // same device, same registration
        } else {
            token = randomToken();
        }
        // Both fields change together, so token() and the reuse check above always see a matching
        // pair.
        apnsToken_ = std::move(deviceToken);
        fcmToken_ = token;
    }
    notifyDelegate(std::move(token));
}

std::optional<Data> Messaging::apnsToken() const {
    std::lock_guard lock(mutex_);
    return apnsToken_;
}

std::optional<std::string> Messaging::fcmToken() const {
    std::lock_guard lock(mutex_);
    return fcmToken_;
}

void Messaging::token(TokenCompletion completion) {
    std::optional<std::string> token;
    std::optional<BackendError> error;
    {
        std::lock_guard lock(mutex_);
        // The device token is checked first: without one the error is 505 even if a registration
        // token was delivered directly.
        if (!apnsToken_)
            error = BackendError{"Messaging", 505, "No device token was set before asking for the registration token"};
        else if (!fcmToken_)
            error = BackendError{"Messaging", 501, "The service gave no registration token"};
        else
            token = fcmToken_;
    }
    DispatchQueue::main().async([completion = std::move(completion), token, error] { completion(token, error); });
}

void Messaging::setNextRegistrationToken(std::optional<std::string> token) {
    std::lock_guard lock(mutex_);
    scripted_ = std::move(token);
}

void Messaging::deliverRegistrationToken(std::optional<std::string> token) {
    {
        std::lock_guard lock(mutex_);
        fcmToken_ = token;
    }
    notifyDelegate(std::move(token));
}

void Messaging::notifyDelegate(std::optional<std::string> token) {
    // The delegate is locked again when the task runs, so one dropped in the meantime is not
    // called.
    DispatchQueue::main().async([this, token = std::move(token)] {
        if (auto delegate = this->delegate()) delegate->messagingDidReceiveRegistrationToken(*this, token);
    });
}

void Messaging::resetForTesting() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    apnsToken_.reset();
    fcmToken_.reset();
    scripted_.reset();
}
