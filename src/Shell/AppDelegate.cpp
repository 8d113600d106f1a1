/*
 * Runs the application launch and handles the system's later callbacks: remote-config updates, URL
 * opens, lifecycle logging, the push token and incoming notifications. Every notification path
 * ends in handlePush, which acts only on a server-address change or a proxy change. The proxy path
 * applies the pushed fields to a copy of the current proxy values and stores it in one write. When
 * the push switched the proxy on, it then sends a check whose failure turns the proxy off and
 * whose retry re-runs handlePush with the next attempt.
 */
#include "Shell/AppDelegate.h"

#include <cstdio>

#include "API/ProxyManager.h"
#include "API/Requests/ProxyEnabled.h"
#include "App/AppThemeManager.h"
#include "App/BundleInfo.h"
#include "Shell/Router.h"
#include "Shell/ServerAddress.h"
#include "App/TextHelpers.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/AnalyticsUser.h"
#include "Utility/Logger/Log.h"
#include "analytics/AnalyticsClient.h"
#include "backend/BackendAnalytics.h"
#include "backend/BackendApp.h"
#include "backend/Messaging.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/StandardOutput.h"
#include "googlesignin/GIDSignIn.h"
#include "keyboard/KeyboardManager.h"
#include "lottie/LottieConfiguration.h"
#include "usernotifications/RemoteNotificationRegistrar.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {
// Holds the delegate weakly, so shared() gives null before setShared is called and after whoever
// owns the delegate releases it.
std::weak_ptr<AppDelegate>& sharedDelegate() {
    static std::weak_ptr<AppDelegate> delegate;
    return delegate;
}

// Only a string value counts: a missing key, or a number or boolean under it, gives none, so
// "p_port": 1080 sent as a number is ignored.
std::optional<std::string> textField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Quotes each key in set order and separates them by comma and space: {"a","b"} gives ["a", "b"]
// and an empty set gives []. A text longer than "[" marks every entry after the first.
std::string keysText(const std::set<std::string>& keys) {
    std::string text = "[";
    for (const auto& key : keys) text += (text.size() > 1 ? ", \"" : "\"") + key + "\"";
    return text + "]";
}
}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::shared() { return sharedDelegate().lock(); }

void AppDelegate::setShared(const std::shared_ptr<AppDelegate>& delegate) { sharedDelegate() = delegate; }

std::shared_ptr<AppDelegate> AppDelegate::self() { return std::static_pointer_cast<AppDelegate>(shared_from_this()); }

bool AppDelegate::didFinishLaunchingWithOptions() {
    BackendApp::configure();
    // The keychain answers over D-Bus, and the launch has no need to wait for it.
    DispatchQueue::global().async([] { BackendAnalytics::setUserID(KeychainService().getDeviceId()); });

    remoteConfig = RemoteConfig::remoteConfig();
    RemoteConfigSettings settings;
    settings.minimumFetchInterval = 0;
    remoteConfig->setConfigSettings(settings);
    std::weak_ptr<AppDelegate> weak = self();
    // The listener holds the delegate weakly, so the config object that keeps the listener does
    // not keep the delegate alive through it.
    remoteConfig->addOnConfigUpdateListener([weak](std::optional<RemoteConfigUpdate> update, std::optional<BackendError> error) {
        if (auto strong = weak.lock()) strong->configUpdated(update, error);
    });

    LottieConfiguration::shared().setRenderingEngine(RenderingEngineOption::automatic);
    Log().print("Application_Launch - " + Date::now().description());

    // The theme manager is made for the router's window before the splash screen becomes the root;
    // the theme stored in user defaults is applied only at the end of the launch.
    window = Router::shared().window;
    AppThemeManager::makeShared(window);
    Router::shared().rootSplashScreenVC();

    KeyboardManager::shared().setEnable(true);
    auto& analytics = AnalyticsClient::shared();
    analytics.initialize(BundleInfo::infoString(Bundle::main(), "CorvelAnalyticsKey"));
    // The analytics user is set after initialize and before the start event, so that event is
    // logged for this user.
    updateAnalyticsUser();
    analytics.logEvent("start");

    UNUserNotificationCenter::current().setDelegate(self());
    AppThemeManager::shared().apply(UserDefaultsHelper::shared().appTheme());
    return true;
}

bool AppDelegate::openURL(const std::string& url) {
    // Every URL goes to the sign-in handler and the open is reported as handled whatever that
    // handler does with it.
    GIDSignIn::sharedInstance().handle(url);
    return true;
}

void AppDelegate::applicationDidBecomeActive() { StandardOutput::print("applicationDidBecomeActive"); }

void AppDelegate::applicationDidEnterBackground() { Log().print("applicationDidEnterBackground - " + Date::now().description()); }

void AppDelegate::applicationWillEnterForeground() {
    Log().print("applicationWillEnterForeground - " + Date::now().description());
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(const UNError& error) {
    StandardOutput::print("Unable to register for remote notifications: " + error.localizedDescription);
}

// Each byte becomes two lower-case hex digits: bytes 0x0a, 0xff give "0aff". The three-byte buffer
// holds two digits and the terminator.
std::string AppDelegate::tokenText(const Data& deviceToken) {
    std::string text;
    char digits[3];
    for (auto byte : deviceToken) {
        std::snprintf(digits, sizeof digits, "%02hhx", byte);
        text += digits;
    }
    return text;
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(const Data& deviceToken) {
    StandardOutput::print("APNs token retrieved: " + tokenText(deviceToken));
    // The raw token bytes, not the hex text, go to messaging.
    Messaging::messaging().setAPNSToken(deviceToken);
}

void AppDelegate::registerForRemoteNotifications() {
    // Both callbacks look up the delegate through shared() when they fire, so nothing happens if
    // it is gone by then.
    RemoteNotificationRegistrar::shared().registerForRemoteNotifications(
        {[](const Data& token) {
             if (auto delegate = shared()) delegate->didRegisterForRemoteNotificationsWithDeviceToken(token);
         },
         [](const UNError& error) {
             if (auto delegate = shared()) delegate->didFailToRegisterForRemoteNotificationsWithError(error);
         }});
}

void AppDelegate::didReceiveRemoteNotification(const PropertyDictionary& userInfo,
                                               const std::function<void(UIBackgroundFetchResult)>& completion) {
    // "d" may carry proxy credentials: it never reaches the console.
    auto shown = userInfo;
    shown.erase("d");
    StandardOutput::print("didReceiveRemoteNotification + " + PropertyValue(shown).toJSON().dump());
    handlePush(userInfo, 0);
    // The system is always told there was new data, whatever handlePush made of the payload.
    if (completion) completion(UIBackgroundFetchResult::newData);
}

void AppDelegate::userNotificationCenterWillPresentNotification(UNUserNotificationCenter&, const UNNotification& notification,
                                                                std::function<void(unsigned)> completion) {
    handlePush(notification.content.userInfo, 0);
    // A notification arriving in the foreground is handled and still shown with badge, sound, list
    // and banner.
    if (completion)
        completion(UNNotificationPresentationOptionBadge | UNNotificationPresentationOptionSound |
                   UNNotificationPresentationOptionList | UNNotificationPresentationOptionBanner);
}

void AppDelegate::userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter&,
                                                                       const UNNotificationResponse& response,
                                                                       std::function<void()> completion) {
    // A tapped notification is handled again from attempt 0, so one payload can be applied once on
    // arrival and once on tap.
    handlePush(response.notification.content.userInfo, 0);
    if (completion) completion();
}

void AppDelegate::handlePush(const PropertyDictionary& userInfo, std::int64_t attempt) {
    auto typeEntry = userInfo.find("type");
    // Both "type" and "d" must be strings; any other type, a missing field or a "d" that does not
    // parse ends the handling with nothing changed.
    auto type = typeEntry == userInfo.end() ? std::nullopt : typeEntry->second.asString();
    if (!type || (*type != "change_proxy" && *type != "change_server_domen")) return;
    auto dataEntry = userInfo.find("d");
    auto data = dataEntry == userInfo.end() ? std::nullopt : dataEntry->second.asString();
    if (!data) return;
    auto fields = jsonStringToDictionary(*data);
    if (!fields) return;

    if (*type == "change_server_domen") {
        auto address = textField(*fields, "server_domen");
        // A server-address push changes only the main domain and only when isServerAddress accepts
        // the address; it sends no check and ignores attempt.
        if (!address || !isServerAddress(*address)) return;
        UserDefaultsHelper::shared().setMainDomain(*address);
        AnalyticsClient::shared().logEvent("push.change_ip", {{"server_ip", *address}});
        return;
    }
    applyProxyPush(*fields, userInfo, attempt);
}

// Every field is applied and saved before "proxy.info" goes out, so the check
// reports, and travels through, the proxy that was pushed. The change is one
// write of the store: a kill leaves the old proxy or the new one, never a mix,
// and a change the store cannot take is not applied at all.
void AppDelegate::applyProxyPush(const nlohmann::json& fields, const PropertyDictionary& userInfo, std::int64_t attempt) {
    auto& proxy = ProxyManager::shared();
    // Starts from the current values, so fields absent from the push keep what the app had.
    auto next = proxy.values();

    bool switchedOn = false;
    if (auto enable = textField(fields, "p_enable")) {
        // Only the exact text "true" switches the proxy on; any other p_enable text switches it
        // off, and a missing p_enable leaves it as it was and sends no check.
        switchedOn = *enable == "true";
        next.enabledProxy = switchedOn;
    }
    if (auto kind = textField(fields, "p_type"))
        if (auto type = typeProxyFromRawValue(*kind)) next.typeProxy = *type;
    if (auto server = textField(fields, "p_ip")) next.server = *server;
    if (auto port = textField(fields, "p_port")) next.port = *port;
    // With need_auth "true", login and password change only if sent; any other value clears both
    // so no old credentials stay with a proxy that needs none.
    if (auto needAuth = textField(fields, "need_auth")) {
        next.auth = *needAuth == "true";
        if (next.auth) {
            if (auto login = textField(fields, "p_login")) next.login = *login;
            if (auto password = textField(fields, "p_password")) next.password = *password;
        } else {
            next.login.clear();
            next.password.clear();
        }
    }
    if (!proxy.store(next)) {
        StandardOutput::print("The pushed proxy could not be stored; the app keeps the one it had");
        return;
    }
    AnalyticsClient::shared().logEvent("push.change_proxy", {{"proxy_ip", proxy.server()}});
    // The check is sent only when this push switched the proxy on; the update-switch callback,
    // when one is set, is called with true either way.
    if (switchedOn) requestProxyInfo(userInfo, attempt);
    if (auto updateSwitch = proxy.updateSwitch()) updateSwitch(true);
}

// The subscription is not kept anywhere: the request lives until its result,
// and the handler holds this delegate and the payload until then.
void AppDelegate::requestProxyInfo(const PropertyDictionary& userInfo, std::int64_t attempt) {
    API::Proxy::ProxyEnabled request;
    request.deviceId = KeychainService().getDeviceId();
    auto strong = self();
    // The attempt count is passed to the request, so a retried check carries the number its retry
    // result gave.
    request.request(attempt).subscribe([strong, userInfo](const ApiResult& result) { strong->handleProxyInfoResult(result, userInfo); });
}

// A failed check switches the proxy off rather than flipping it, so a payload
// that came through two callbacks cannot switch it back on.
void AppDelegate::handleProxyInfoResult(const ApiResult& result, const PropertyDictionary& userInfo) {
    if (result.asFailure()) {
        ProxyManager::shared().setEnabledProxy(false);
        UserDefaultsHelper::shared().setProxyEnabled(false);
        return;
    }
    if (auto retry = result.asRetry()) {
        auto strong = self();
        auto attempt = retry->attempt;
        // A retry re-runs the whole push on the main queue, so the fields are applied and stored
        // again before the next check; a result that is neither failure nor retry leaves the proxy
        // as pushed.
        DispatchQueue::main().async([strong, userInfo, attempt] { strong->handlePush(userInfo, attempt); });
    }
}

void AppDelegate::configUpdated(const std::optional<RemoteConfigUpdate>& update, const std::optional<BackendError>& error) {
    // Only an update that came without an error is activated; the activation callback holds the
    // delegate weakly like the listener does.
    if (update && !error) {
        StandardOutput::print("Updated keys: " + keysText(update->updatedKeys));
        std::weak_ptr<AppDelegate> weak = self();
        remoteConfig->activate([weak](bool changed, std::optional<BackendError> activationError) {
            if (auto strong = weak.lock()) strong->storeRemoteServerAddress(changed, activationError);
        });
        return;
    }
    // Prints "nil" when neither an update nor an error arrived; an update that came with an error
    // is reported here as an error.
    StandardOutput::print("Error listening for config updates: " + (error ? "Optional(" + error->description() + ")" : std::string("nil")));
}

// Only a usable https or bare address replaces the stored one; anything else
// keeps the app on the address it has.
void AppDelegate::storeRemoteServerAddress(bool, const std::optional<BackendError>& error) {
    if (error || !remoteConfig) return;
    // The changed flag is not consulted: the activated "server_ip" string is stored whenever it
    // passes isServerAddress, and a missing string keeps the stored address.
    auto address = remoteConfig->configValue("server_ip").stringValue;
    if (address && isServerAddress(*address)) UserDefaultsHelper::shared().setMainDomain(*address);
}
