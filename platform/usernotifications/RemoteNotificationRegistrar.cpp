/*
 * Keeps one process-wide registrar, shared by every caller and guarded by one mutex. A
 * registration takes any failure set by failNextRegistration, so the failure applies once.
 * Otherwise it reports a device token made of 32 random bytes on first use and kept until
 * resetForTesting. The outcome always reaches the handlers later, on the main queue.
 */
#include "usernotifications/RemoteNotificationRegistrar.h"

#include <random>
#include <utility>

#include "foundation/DispatchQueue.h"

RemoteNotificationRegistrar& RemoteNotificationRegistrar::shared() {
    static RemoteNotificationRegistrar registrar;
    return registrar;
}

void RemoteNotificationRegistrar::registerForRemoteNotifications(Handlers handlers) {
    std::optional<UNError> failure;
    Data token;
    {
        std::lock_guard lock(mutex_);
        ++count_;
        // exchange clears the stored failure, so only the next registration fails.
        failure = std::exchange(failure_, std::nullopt);
        registered_ = !failure;
    }
    // Fetched after the lock is released, since deviceToken takes the same non-recursive mutex.
    if (!failure) token = deviceToken();
    // Runs asynchronously even when called from the main thread, so handlers never fire inside
    // this call.
    DispatchQueue::main().async([handlers = std::move(handlers), failure, token] {
        if (failure) {
            if (handlers.didFail) handlers.didFail(*failure);
        } else if (handlers.didRegister) {
            handlers.didRegister(token);
        }
    });
}

bool RemoteNotificationRegistrar::isRegisteredForRemoteNotifications() const {
    std::lock_guard lock(mutex_);
    return registered_;
}

void RemoteNotificationRegistrar::setDeviceToken(Data token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
}

void RemoteNotificationRegistrar::failNextRegistration(UNError error) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(error);
}

Data RemoteNotificationRegistrar::deviceToken() {
    std::lock_guard lock(mutex_);
    if (!token_) {
        std::random_device random;
        Data token(32);
        // Each value from random_device is cut down to its low byte.
        for (auto& byte : token) byte = static_cast<std::uint8_t>(random());
        token_ = std::move(token);
    }
    return *token_;
}

int RemoteNotificationRegistrar::registrationCount() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void RemoteNotificationRegistrar::resetForTesting() {
    std::lock_guard lock(mutex_);
    token_.reset();
    failure_.reset();
    registered_ = false;
    count_ = 0;
}
