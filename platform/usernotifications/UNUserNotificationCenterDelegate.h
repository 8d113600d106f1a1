#pragma once

#include <functional>

#include "usernotifications/UNTypes.h"

class UNUserNotificationCenter;

// Hears notifications, on the main queue.
class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;
    // A notification arrives while the app is in front; completion says how to show it.
    virtual void userNotificationCenterWillPresentNotification(
        UNUserNotificationCenter& center, const UNNotification& notification,
        std::function<void(unsigned presentationOptions)> completion) = 0;
    // The user opened a notification.
    virtual void userNotificationCenterDidReceiveNotificationResponse(
        UNUserNotificationCenter& center, const UNNotificationResponse& response, std::function<void()> completion) = 0;
};
