#pragma once

#include <memory>
#include <optional>
#include <string>

#include "API/Models/MainItem.h"
#include "Storage/AppThemeTypeMode.h"
#include "Storage/TypeProxy.h"

class UserDefaults;

// Names every persisted setting and answers typed questions about them. Values
// live in the standard user-defaults store, except the three credentials
// (proxy password, user token, verification token), which the keychain holds
// under their key names. Every read has a fixed fallback and goes to the store
// on each call; the cached start-up reply is decoded again only when its
// stored value changed. The setters a screen reacts to answer whether the
// value was stored (a full disk keeps the old one).
class UserDefaultsHelper {
public:
    static UserDefaultsHelper& shared();

    // Key names, in the store's order.
    const std::string kProxyEnabled = "kProxyEnabled";
    const std::string kProxyType = "kProxyType";
    const std::string kProxyServer = "kProxyServer";
    const std::string kProxyAuth = "kProxyAuth";
    const std::string kProxyPort = "kProxyPort";
    const std::string kProxyLogin = "kProxyLogin";
    const std::string kProxyPassword = "kProxyPassword";
    const std::string kUserId = "userId";
    const std::string kStartApp = "startApp";
    const std::string kKillswitchVPN = "kKillswitchVPN";
    const std::string kAutoStartVPN = "kAutoStartVPN";
    const std::string kOnlySocialVPN = "kOnlySocialVPN";
    const std::string kUserToken = "kUserToken";
    const std::string kVerificationToken = "kVerificationToken";
    const std::string kVerificationId = "kVerificationId";
    const std::string kPushFCMToken = "pushFCMToken";
    const std::string kAppTheme = "kAppTheme";
    const std::string kAppLanguage = "kAppLanguage";
    const std::string kOnboardingFinish = "kOnboardingFinish";
    const std::string kUserSettings = "kUserSettings";
    const std::string kServer = "kServer";
    const std::string kMainDomen = "kDomen";
    const std::string kPrivacyShowed = "kPrivacyShowed";
    const std::string kLogsURL = "kLogs";
    const std::string kVLESS = "kVLESS";

    // The standard store of the current data root.
    UserDefaults& userDefaults() const;

    bool vlessEnabled() const;
    void setVlessEnabled(bool value);
    bool proxyEnabled() const;
    bool setProxyEnabled(bool value);
    bool proxyAuth() const;
    bool setProxyAuth(bool value);
    TypeProxy proxyType() const;
    void setProxyType(TypeProxy value);
    std::string proxyServer() const;
    void setProxyServer(const std::string& value);
    std::string proxyPort() const;
    void setProxyPort(const std::string& value);
    std::string proxyLogin() const;
    void setProxyLogin(const std::string& value);
    std::string proxyPassword() const;
    // Whether the keychain took it.
    bool setProxyPassword(const std::string& value);
    std::optional<std::string> pushFCMToken() const;
    void setPushFCMToken(const std::optional<std::string>& value);
    std::int64_t startAppCount() const;
    void setStartAppCount(std::int64_t value);
    std::optional<std::string> userId() const;
    void setUserId(const std::optional<std::string>& value);
    std::optional<std::string> userToken() const;
    // Whether the keychain took it.
    bool setUserToken(const std::optional<std::string>& value);
    std::optional<std::string> verificationToken() const;
    // Whether the keychain took it.
    bool setVerificationToken(const std::optional<std::string>& value);
    std::optional<std::string> verificationId() const;
    void setVerificationId(const std::optional<std::string>& value);
    AppThemeTypeMode appTheme() const;
    bool isAuthorized() const;
    std::string mainDomain() const;
    void setMainDomain(const std::string& value);
    bool killSwitchEnabled() const;
    bool setKillSwitchEnabled(bool value);
    bool autoStartEnabled() const;
    bool setAutoStartEnabled(bool value);
    std::string logsURL() const;
    void setLogsURL(const std::string& value);
    std::string serverId() const;
    void setServerId(const std::string& value);
    std::optional<MainLocation> currentLocation() const;
    std::string appLanguage() const;
    bool setAppLanguage(const std::string& value);
    // Replaces the user of the cached reply; nothing happens without one.
    void saveUser(const std::shared_ptr<MainUser>& user);
    // Clears the identity keys and the cached reply and deletes the old log file.
    void logout();
    bool onlySocialVPN() const;
    void setOnlySocialVPN(bool value);
    bool privacyShowed() const;
    void setPrivacyShowed(bool value);
    bool onboardingFinished() const;
    bool setOnboardingFinished(bool value);

    // The device's first preferred language, lower-cased, cut to two characters.
    static std::string deviceLanguage();
    // The current locale's region, lower-cased, or "".
    static std::string currentRegionCode();
    // "https://<API host>/v1/", the host being a build setting.
    static std::string defaultMainDomain();
    // Removes "logsZuraruVOV.txt" from Documents; failures are ignored.
    static void deleteLogFile();

    UserDefaultsHelper(const UserDefaultsHelper&) = delete;
    UserDefaultsHelper& operator=(const UserDefaultsHelper&) = delete;

private:
    UserDefaultsHelper() = default;

    bool readBool(const std::string& key) const;
    std::string readString(const std::string& key) const;
    std::optional<std::string> readOptionalString(const std::string& key) const;
    std::string readStringOrZero(const std::string& key) const;
    std::int64_t readInteger(const std::string& key) const;
    void writeOptionalString(const std::string& key, const std::optional<std::string>& value);

    std::optional<std::string> readCredential(const std::string& key) const;
    // Whether the keychain took the value (a removal always counts).
    bool writeCredential(const std::string& key, const std::optional<std::string>& value);
};
