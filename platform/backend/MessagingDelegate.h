#pragma once

#include <optional>
#include <string>

class Messaging;

// Hears the push-messaging registration token, on the main queue.
class MessagingDelegate {
public:
    virtual ~MessagingDelegate() = default;
    virtual void messagingDidReceiveRegistrationToken(Messaging& messaging, std::optional<std::string> fcmToken) = 0;
};
