/*
 * Reads and writes the app's settings through the standard defaults store, asking it anew on each
 * call and falling back to a fixed value. The proxy password and both tokens go instead through
 * readCredential and writeCredential to the keychain. Authorization, the current location and the
 * fallback app language come from the cached start-up reply under kUserSettings; logout removes
 * that reply after clearing the identity keys.
 */
#include "Storage/UserDefaultsHelper.h"

#include <algorithm>
#include <cctype>

#include "API/Models/UserDefaultsCodable.h"
#include "Storage/KeychainAccess.h"
#include "foundation/Bundle.h"
#include "foundation/DataFile.h"
#include "foundation/Device.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace {
// Works byte by byte; the cast to unsigned char keeps bytes above 127 from reaching tolower as
// negative values, which it does not accept.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

// A function-local static, built on the first call; C++ makes that first construction happen once
// even across threads.
UserDefaultsHelper& UserDefaultsHelper::shared() {
    static UserDefaultsHelper instance;
    return instance;
}

// Asked on every access rather than held, so each read and write goes to whatever
// UserDefaults::standard() returns at that moment.
UserDefaults& UserDefaultsHelper::userDefaults() const { return UserDefaults::standard(); }

// Typed readers: a missing value or one of another type gives the fallback.

bool UserDefaultsHelper::readBool(const std::string& key) const { return userDefaults().boolean(key).value_or(false); }

std::string UserDefaultsHelper::readString(const std::string& key) const {
    return userDefaults().string(key).value_or("");
}

std::optional<std::string> UserDefaultsHelper::readOptionalString(const std::string& key) const {
    return userDefaults().string(key);
}

// Used by logsURL and serverId, so an unset server id reads "0", and currentLocation then matches
// location ids against "0".
std::string UserDefaultsHelper::readStringOrZero(const std::string& key) const {
    return userDefaults().string(key).value_or("0");
}

std::int64_t UserDefaultsHelper::readInteger(const std::string& key) const {
    return userDefaults().integer(key).value_or(0);
}

// Removing the key rather than storing "" lets readOptionalString give nullopt again.
void UserDefaultsHelper::writeOptionalString(const std::string& key, const std::optional<std::string>& value) {
    if (value)
        userDefaults().set(key, *value);
    else
        userDefaults().removeObject(key);
}

// Credentials live in the keychain. A value an older version left in the
// defaults store is moved into the keychain the first time it is read, and
// the defaults entry goes once the keychain holds it.
std::optional<std::string> UserDefaultsHelper::readCredential(const std::string& key) const {
    // A keychain value wins over any defaults copy, and that copy is removed only when one exists.
    auto& defaults = userDefaults();
    if (auto value = KeychainAccess().load(key)) {
        if (defaults.object(key)) defaults.removeObject(key);
        return value;
    }
    // Only a text value counts as legacy. When the save fails, the defaults copy is kept and still
    // returned, so the next read tries the move again.
    auto legacy = defaults.string(key);
    if (!legacy) return std::nullopt;
    if (KeychainAccess().save(key, *legacy, KeychainAccessibility::afterFirstUnlock) == errSecSuccess)
        defaults.removeObject(key);
    return legacy;
}

// Clearing both stores keeps a later readCredential from finding a defaults copy and moving it
// back into the keychain.
bool UserDefaultsHelper::writeCredential(const std::string& key, const std::optional<std::string>& value) {
    auto& defaults = userDefaults();
    if (!value) {
        KeychainAccess().remove(key);
        defaults.removeObject(key);
        return true;
    }
    // When the keychain refuses, a leftover defaults value stays rather than
    // leaving no value at all.
    if (KeychainAccess().save(key, *value, KeychainAccessibility::afterFirstUnlock) != errSecSuccess) return false;
    // The defaults copy goes only once the keychain holds the new value.
    defaults.removeObject(key);
    return true;
}

bool UserDefaultsHelper::vlessEnabled() const { return readBool(kVLESS); }
void UserDefaultsHelper::setVlessEnabled(bool value) { userDefaults().set(kVLESS, value); }

bool UserDefaultsHelper::proxyEnabled() const { return readBool(kProxyEnabled); }
bool UserDefaultsHelper::setProxyEnabled(bool value) { return userDefaults().set(kProxyEnabled, value); }

bool UserDefaultsHelper::proxyAuth() const { return readBool(kProxyAuth); }
bool UserDefaultsHelper::setProxyAuth(bool value) { return userDefaults().set(kProxyAuth, value); }

// A missing or unknown raw value, such as "SOCKS5", reads as https.
TypeProxy UserDefaultsHelper::proxyType() const {
    return typeProxyFromRawValue(readString(kProxyType)).value_or(TypeProxy::https);
}
void UserDefaultsHelper::setProxyType(TypeProxy value) { userDefaults().set(kProxyType, rawValue(value)); }

std::string UserDefaultsHelper::proxyServer() const { return readString(kProxyServer); }
void UserDefaultsHelper::setProxyServer(const std::string& value) { userDefaults().set(kProxyServer, value); }

std::string UserDefaultsHelper::proxyPort() const { return readString(kProxyPort); }
void UserDefaultsHelper::setProxyPort(const std::string& value) { userDefaults().set(kProxyPort, value); }

std::string UserDefaultsHelper::proxyLogin() const { return readString(kProxyLogin); }
void UserDefaultsHelper::setProxyLogin(const std::string& value) { userDefaults().set(kProxyLogin, value); }

std::string UserDefaultsHelper::proxyPassword() const { return readCredential(kProxyPassword).value_or(""); }
bool UserDefaultsHelper::setProxyPassword(const std::string& value) { return writeCredential(kProxyPassword, value); }

std::optional<std::string> UserDefaultsHelper::pushFCMToken() const { return readOptionalString(kPushFCMToken); }
void UserDefaultsHelper::setPushFCMToken(const std::optional<std::string>& value) {
    writeOptionalString(kPushFCMToken, value);
}

std::int64_t UserDefaultsHelper::startAppCount() const { return readInteger(kStartApp); }
void UserDefaultsHelper::setStartAppCount(std::int64_t value) { userDefaults().set(kStartApp, value); }

std::optional<std::string> UserDefaultsHelper::userId() const { return readOptionalString(kUserId); }
void UserDefaultsHelper::setUserId(const std::optional<std::string>& value) { writeOptionalString(kUserId, value); }

std::optional<std::string> UserDefaultsHelper::userToken() const { return readCredential(kUserToken); }
bool UserDefaultsHelper::setUserToken(const std::optional<std::string>& value) { return writeCredential(kUserToken, value); }

std::optional<std::string> UserDefaultsHelper::verificationToken() const { return readCredential(kVerificationToken); }
bool UserDefaultsHelper::setVerificationToken(const std::optional<std::string>& value) {
    return writeCredential(kVerificationToken, value);
}

std::optional<std::string> UserDefaultsHelper::verificationId() const { return readOptionalString(kVerificationId); }
void UserDefaultsHelper::setVerificationId(const std::optional<std::string>& value) {
    writeOptionalString(kVerificationId, value);
}

// A missing integer, or a number with no matching mode, gives automatic.
AppThemeTypeMode UserDefaultsHelper::appTheme() const {
    auto raw = userDefaults().integer(kAppTheme);
    if (!raw) return AppThemeTypeMode::automatic;
    return appThemeTypeModeFromRawValue(*raw).value_or(AppThemeTypeMode::automatic);
}

// Needs a cached reply, a user in it and is_auth true; a missing is_auth counts as false.
bool UserDefaultsHelper::isAuthorized() const {
    auto reply = loadSharedCodable(userDefaults(), kUserSettings);
    return reply && reply->user && reply->user->is_auth.value_or(false);
}

// A stored value is returned as it is, even an empty one; only a missing one gives the built
// default.
std::string UserDefaultsHelper::mainDomain() const {
    return userDefaults().string(kMainDomen).value_or(defaultMainDomain());
}
void UserDefaultsHelper::setMainDomain(const std::string& value) { userDefaults().set(kMainDomen, value); }

bool UserDefaultsHelper::killSwitchEnabled() const { return readBool(kKillswitchVPN); }
bool UserDefaultsHelper::setKillSwitchEnabled(bool value) { return userDefaults().set(kKillswitchVPN, value); }

bool UserDefaultsHelper::autoStartEnabled() const { return readBool(kAutoStartVPN); }
bool UserDefaultsHelper::setAutoStartEnabled(bool value) { return userDefaults().set(kAutoStartVPN, value); }

std::string UserDefaultsHelper::logsURL() const { return readStringOrZero(kLogsURL); }
void UserDefaultsHelper::setLogsURL(const std::string& value) { userDefaults().set(kLogsURL, value); }

std::string UserDefaultsHelper::serverId() const { return readStringOrZero(kServer); }
void UserDefaultsHelper::setServerId(const std::string& value) { userDefaults().set(kServer, value); }

// The first location whose id equals serverId() wins; locations without an id are skipped, and no
// match gives nullopt.
std::optional<MainLocation> UserDefaultsHelper::currentLocation() const {
    auto reply = loadSharedCodable(userDefaults(), kUserSettings);
    if (!reply || !reply->locations_list) return std::nullopt;
    auto selected = serverId();
    for (const auto& location : *reply->locations_list)
        if (location.id && *location.id == selected) return location;
    return std::nullopt;
}

// A stored choice wins. Otherwise the device language is used when no reply or list is cached, or
// when the list offers it. Example: device "de" with a list of "en" and "ru" gives "en".
std::string UserDefaultsHelper::appLanguage() const {
    if (auto chosen = userDefaults().string(kAppLanguage)) return *chosen;
    auto device = deviceLanguage();
    auto reply = loadSharedCodable(userDefaults(), kUserSettings);
    if (!reply || !reply->language || !reply->language->available_list) return device;
    for (const auto& item : *reply->language->available_list)
        if (item && item->code && *item->code == device) return device;
    return "en";
}
bool UserDefaultsHelper::setAppLanguage(const std::string& value) { return userDefaults().set(kAppLanguage, value); }

// Only the user field changes; the rest of the decoded reply is written back as read.
void UserDefaultsHelper::saveUser(const std::shared_ptr<MainUser>& user) {
    auto reply = loadCodable(userDefaults(), kUserSettings);
    if (!reply) return;
    reply->user = user;
    saveCodable(userDefaults(), *reply, kUserSettings);
}

// The tokens go from both keychain and defaults. Removing the cached reply last makes isAuthorized
// false and currentLocation nullopt.
void UserDefaultsHelper::logout() {
    setVerificationId(std::nullopt);
    setVerificationToken(std::nullopt);
    setUserId(std::nullopt);
    setUserToken(std::nullopt);
    deleteLogFile();
    userDefaults().removeObject(kUserSettings);
}

bool UserDefaultsHelper::onlySocialVPN() const { return readBool(kOnlySocialVPN); }
void UserDefaultsHelper::setOnlySocialVPN(bool value) { userDefaults().set(kOnlySocialVPN, value); }

bool UserDefaultsHelper::privacyShowed() const { return readBool(kPrivacyShowed); }
void UserDefaultsHelper::setPrivacyShowed(bool value) { userDefaults().set(kPrivacyShowed, value); }

bool UserDefaultsHelper::onboardingFinished() const { return readBool(kOnboardingFinish); }
bool UserDefaultsHelper::setOnboardingFinished(bool value) { return userDefaults().set(kOnboardingFinish, value); }

std::string UserDefaultsHelper::deviceLanguage() {
    const auto& preferred = Device::current().preferredLanguages;
    // The device always names one; "en" stands in should the list be empty.
    if (preferred.empty()) return "en";
    // Lower-cases before cutting: "PT-BR" becomes "pt-br", then "pt"; a one-character tag stays
    // whole because substr stops at the end.
    return lowercased(preferred.front()).substr(0, 2);
}

std::string UserDefaultsHelper::currentRegionCode() { return lowercased(Device::current().regionCode); }

std::string UserDefaultsHelper::defaultMainDomain() {
    std::string host;
    if (auto value = Bundle::main().object("CorvelAPIHost")) host = value->asString().value_or("");
    return "https://" + host + "/v1/";
}

void UserDefaultsHelper::deleteLogFile() { DataFile::remove(Paths::documents() / "logsZuraruVOV.txt"); }
