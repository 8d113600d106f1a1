/*
 * Plain value types for the notification centre and its delegate: option sets as bit flags that
 * callers OR together, an authorization status, and the content, notification, response and error
 * records passed by value between the centre and the delegate.
 */
#pragma once

#include <string>

#include "foundation/Date.h"
#include "foundation/PropertyValue.h"

// Option sets, as raw bit values.
enum UNAuthorizationOptions : unsigned {
    // Each option is its own bit, so a request for badge and alert passes 1 | 4 = 5.
    UNAuthorizationOptionBadge = 1 << 0,
    UNAuthorizationOptionSound = 1 << 1,
    UNAuthorizationOptionAlert = 1 << 2,
};

enum UNNotificationPresentationOptions : unsigned {
    UNNotificationPresentationOptionBadge = 1 << 0,
    UNNotificationPresentationOptionSound = 1 << 1,
    UNNotificationPresentationOptionAlert = 1 << 2,
    UNNotificationPresentationOptionList = 1 << 3,
    UNNotificationPresentationOptionBanner = 1 << 4,
};

enum class UNAuthorizationStatus { notDetermined = 0, denied = 1, authorized = 2, provisional = 3, ephemeral = 4 };

struct UNNotificationSettings {
    UNAuthorizationStatus authorizationStatus = UNAuthorizationStatus::notDetermined;
};

struct UNNotificationContent {
    std::string title;
    std::string body;
    PropertyDictionary userInfo;
};

struct UNNotification {
    std::string identifier;
    Date date;
    UNNotificationContent content;
};

inline constexpr const char* UNNotificationDefaultActionIdentifier = "UNNotificationDefaultActionIdentifier";

struct UNNotificationResponse {
    UNNotification notification;
    // A response built without naming an action counts as the user tapping the notification
    // itself.
    std::string actionIdentifier = UNNotificationDefaultActionIdentifier;
};

// An error from the notification system.
struct UNError {
    int code = 0;
    std::string localizedDescription;
    bool operator==(const UNError&) const = default;
};
