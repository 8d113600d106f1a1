#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "usernotifications/UNTypes.h"
#include "usernotifications/UNUserNotificationCenterDelegate.h"

// The user-notification centre. There is no user to ask on a desktop, so the
// answer to the permission request is a setting: setAuthorizationAnswer(), or
// else $CORVEL_NOTIFICATION_PERMISSION ("denied" refuses), or else granted.
// The first answer sticks for the rest of the run, as the phone remembers it.
// Answers to requests arrive on the global queue, delegate calls on the main
// queue. Safe from any thread.
class UNUserNotificationCenter {
public:
    using AuthorizationCompletion = std::function<void(bool granted, std::optional<UNError> error)>;

    static UNUserNotificationCenter& current();
    UNUserNotificationCenter() = default;

    void requestAuthorization(unsigned options, AuthorizationCompletion completion);
    void getNotificationSettings(std::function<void(UNNotificationSettings)> completion);

    void setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate);
    std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;

    // Steering (tests, the control socket, the demo).
    void setAuthorizationAnswer(bool grant);
    UNAuthorizationStatus authorizationStatus() const;
    unsigned lastRequestedOptions() const;
    int authorizationRequestCount() const;
    // A push shown while the app is in front: the delegate's willPresent.
    // presented gets the options the delegate chose.
    void presentNotification(PropertyDictionary userInfo, std::function<void(unsigned)> presented = {});
    // The user opens a push: the delegate's didReceive.
    void openNotification(PropertyDictionary userInfo, std::function<void()> handled = {});
    void resetForTesting();

private:
    UNNotification makeNotification(PropertyDictionary userInfo);

    mutable std::mutex mutex_;
    std::weak_ptr<UNUserNotificationCenterDelegate> delegate_;
    std::optional<bool> answer_;
    UNAuthorizationStatus status_ = UNAuthorizationStatus::notDetermined;
    unsigned lastOptions_ = 0;
    int requestCount_ = 0;
    unsigned long long nextNotification_ = 1;
};
