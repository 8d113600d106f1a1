#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "foundation/PropertyValue.h"
#include "usernotifications/UNTypes.h"

// The system side of the application's registerForRemoteNotifications: the
// application asks, and the device token (or an error) comes back on the main
// queue, for the application to pass to its delegate. The token is made once
// per run (32 random bytes) unless a test sets one. Safe from any thread.
class RemoteNotificationRegistrar {
public:
    struct Handlers {
        std::function<void(const Data& deviceToken)> didRegister;
        std::function<void(const UNError& error)> didFail;
    };

    static RemoteNotificationRegistrar& shared();
    RemoteNotificationRegistrar() = default;

    void registerForRemoteNotifications(Handlers handlers);
    bool isRegisteredForRemoteNotifications() const;

    // Steering.
    void setDeviceToken(Data token);
    // The next registration fails with error.
    void failNextRegistration(UNError error);
    Data deviceToken();
    int registrationCount() const;
    void resetForTesting();

private:
    mutable std::mutex mutex_;
    std::optional<Data> token_;
    std::optional<UNError> failure_;
    bool registered_ = false;
    int count_ = 0;
};
