#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "backend/BackendError.h"
#include "backend/MessagingDelegate.h"
#include "foundation/PropertyValue.h"

// Push messaging: the device token from the notification system goes in,
// a registration token for the service comes out to the delegate (held
// weakly) on the main queue. Without a network the token is made here: a
// fresh random one per device token, unless the service stand-in scripted
// the next answer. Safe from any thread.
class Messaging {
public:
    using TokenCompletion = std::function<void(std::optional<std::string> token, std::optional<BackendError> error)>;

    static Messaging& messaging();
    Messaging() = default;

    void setDelegate(std::weak_ptr<MessagingDelegate> delegate);
    std::shared_ptr<MessagingDelegate> delegate() const;

    // Hands over the device token; a registration token follows.
    void setAPNSToken(Data deviceToken);
    std::optional<Data> apnsToken() const;
    // The current registration token, if one was made.
    std::optional<std::string> fcmToken() const;
    // Answers on the main queue with the current token, or an error when no
    // device token has been handed over yet.
    void token(TokenCompletion completion);

    // Service side: the answer to the next device token (none: no token).
    void setNextRegistrationToken(std::optional<std::string> token);
    // Service side: reports token to the delegate now, as a refresh would.
    void deliverRegistrationToken(std::optional<std::string> token);
    void resetForTesting();

private:
    void notifyDelegate(std::optional<std::string> token);

    mutable std::mutex mutex_;
    std::weak_ptr<MessagingDelegate> delegate_;
    std::optional<Data> apnsToken_;
    std::optional<std::string> fcmToken_;
    std::optional<std::optional<std::string>> scripted_;
};
