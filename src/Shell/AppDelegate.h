#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/ApiResult.h"
#include "backend/RemoteConfig.h"
#include "foundation/PropertyValue.h"
#include "uikit/UIResponder.h"
#include "uikit/UIWindow.h"
#include "usernotifications/UNUserNotificationCenterDelegate.h"

enum class UIBackgroundFetchResult { newData = 0, noData = 1, failed = 2 };

// The application delegate: runs the launch in its fixed order and turns
// system callbacks into log lines, hand-offs and push handling.
class AppDelegate : public UIResponder, public UNUserNotificationCenterDelegate {
public:
    using super = UIResponder;

    // The process's delegate, once the application has made one.
    static std::shared_ptr<AppDelegate> shared();
    static void setShared(const std::shared_ptr<AppDelegate>& delegate);

    std::shared_ptr<RemoteConfig> remoteConfig;
    std::shared_ptr<UIWindow> window;

    bool didFinishLaunchingWithOptions();
    bool openURL(const std::string& url);
    void applicationDidBecomeActive();
    void applicationDidEnterBackground();
    void applicationWillEnterForeground();
    void didFailToRegisterForRemoteNotificationsWithError(const UNError& error);
    void didRegisterForRemoteNotificationsWithDeviceToken(const Data& deviceToken);
    void didReceiveRemoteNotification(const PropertyDictionary& userInfo,
                                      const std::function<void(UIBackgroundFetchResult)>& completion);
    void userNotificationCenterWillPresentNotification(UNUserNotificationCenter& center, const UNNotification& notification,
                                                       std::function<void(unsigned presentationOptions)> completion) override;
    void userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter& center,
                                                              const UNNotificationResponse& response,
                                                              std::function<void()> completion) override;

    // Applies a "change_server_domen" or "change_proxy" payload.
    void handlePush(const PropertyDictionary& userInfo, std::int64_t attempt);
    void handleProxyInfoResult(const ApiResult& result, const PropertyDictionary& userInfo);
    void configUpdated(const std::optional<RemoteConfigUpdate>& update, const std::optional<BackendError>& error);
    void storeRemoteServerAddress(bool changed, const std::optional<BackendError>& error);

    // The application's registration for remote notifications: the device
    // token (or the failure) comes back to the shared delegate.
    static void registerForRemoteNotifications();

    // Device-token bytes as two lower-case hex digits each.
    static std::string tokenText(const Data& deviceToken);

private:
    std::shared_ptr<AppDelegate> self();
    void applyProxyPush(const nlohmann::json& fields, const PropertyDictionary& userInfo, std::int64_t attempt);
    void requestProxyInfo(const PropertyDictionary& userInfo, std::int64_t attempt);
};
