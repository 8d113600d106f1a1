/*
 * Stands in for the system notification centre. A permission request is answered from a stored
 * answer, then the environment, then a default of granted, and the first answer is kept as the
 * status until resetForTesting. One mutex guards all the state. Completions run on the global
 * queue and delegate calls on the main queue, both after the lock is released. presentNotification
 * and openNotification build a numbered notification and hand it to whatever delegate is set when
 * the main queue gets to it.
 */
#include "usernotifications/UNUserNotificationCenter.h"

#include <cstdlib>
#include <cstring>

#include "foundation/DispatchQueue.h"

namespace {
// Any value other than exactly "denied", or no value at all, grants.
bool configuredAnswer() {
    const char* setting = std::getenv("CORVEL_NOTIFICATION_PERMISSION");
    return !(setting && std::strcmp(setting, "denied") == 0);
}
}  // namespace

UNUserNotificationCenter& UNUserNotificationCenter::current() {
    static UNUserNotificationCenter shared;
    return shared;
}

void UNUserNotificationCenter::requestAuthorization(unsigned options, AuthorizationCompletion completion) {
    bool granted;
    {
        std::lock_guard lock(mutex_);
        ++requestCount_;
        lastOptions_ = options;
        // Only the first request decides; later ones, even after setAuthorizationAnswer, report
        // the status already settled.
        if (status_ == UNAuthorizationStatus::notDetermined)
            status_ = answer_.value_or(configuredAnswer()) ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied;
        granted = status_ == UNAuthorizationStatus::authorized;
    }
    // The completion is called outside the lock, so it may call back into the centre without
    // deadlocking; the error passed is always empty.
    DispatchQueue::global().async([completion = std::move(completion), granted] { completion(granted, std::nullopt); });
}

void UNUserNotificationCenter::getNotificationSettings(std::function<void(UNNotificationSettings)> completion) {
    UNNotificationSettings settings{authorizationStatus()};
    DispatchQueue::global().async([completion = std::move(completion), settings] { completion(settings); });
}

void UNUserNotificationCenter::setDelegate(std::weak_ptr<UNUserNotificationCenterDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void UNUserNotificationCenter::setAuthorizationAnswer(bool grant) {
    std::lock_guard lock(mutex_);
    answer_ = grant;
}

UNAuthorizationStatus UNUserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(mutex_);
    return status_;
}

unsigned UNUserNotificationCenter::lastRequestedOptions() const {
    std::lock_guard lock(mutex_);
    return lastOptions_;
}

int UNUserNotificationCenter::authorizationRequestCount() const {
    std::lock_guard lock(mutex_);
    return requestCount_;
}

UNNotification UNUserNotificationCenter::makeNotification(PropertyDictionary userInfo) {
    std::lock_guard lock(mutex_);
    UNNotification notification;
    // Identifiers count up from 1 for the life of the centre, so each notification gets its own;
    // resetForTesting does not restart the count.
    notification.identifier = "notification-" + std::to_string(nextNotification_++);
    notification.date = Date::now();
    notification.content.userInfo = std::move(userInfo);
    return notification;
}

void UNUserNotificationCenter::presentNotification(PropertyDictionary userInfo, std::function<void(unsigned)> presented) {
    auto notification = makeNotification(std::move(userInfo));
    // The delegate is looked up when the block runs, not now, so one set in the meantime still
    // hears it; with none set, presented is not called.
    DispatchQueue::main().async([this, notification, presented = std::move(presented)] {
        auto delegate = this->delegate();
        if (!delegate) return;
        delegate->userNotificationCenterWillPresentNotification(*this, notification, [presented](unsigned options) {
            if (presented) presented(options);
        });
    });
}

void UNUserNotificationCenter::openNotification(PropertyDictionary userInfo, std::function<void()> handled) {
    UNNotificationResponse response{makeNotification(std::move(userInfo))};
    DispatchQueue::main().async([this, response, handled = std::move(handled)] {
        auto delegate = this->delegate();
        if (!delegate) return;
        delegate->userNotificationCenterDidReceiveNotificationResponse(*this, response, [handled] {
            if (handled) handled();
        });
    });
}

void UNUserNotificationCenter::resetForTesting() {
    std::lock_guard lock(mutex_);
    delegate_.reset();
    answer_.reset();
    status_ = UNAuthorizationStatus::notDetermined;
    lastOptions_ = 0;
    requestCount_ = 0;
}
