/*
 * Collects the device, app and user values that go into API forms and the helpers that add them to
 * a form. Most values are read fresh from their source on each call; the device token comes from
 * the cached start-up reply via loadSharedCodable, so it is decoded once per change of that key.
 * The add helpers differ only in what they do when a value is missing.
 */
#include "API/RequestValues.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "API/HashHelper.h"
#include "API/Models/UserDefaultsCodable.h"
#include "App/BundleInfo.h"
#include "Storage/KeychainService.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/Device.h"
#include "foundation/UTF8.h"

namespace {
std::string lowered(std::string text) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}
}  // namespace

std::string RequestValues::deviceId() { return KeychainService().getDeviceId(); }

std::optional<std::string> RequestValues::deviceToken() {
    auto& settings = UserDefaultsHelper::shared();
    auto item = loadSharedCodable(settings.userDefaults(), settings.kUserSettings);
    // No cached reply, or one that cannot be decoded, gives no token.
    if (!item) return std::nullopt;
    return item->device_token;
}

std::optional<std::string> RequestValues::userToken() { return UserDefaultsHelper::shared().userToken(); }
std::optional<std::string> RequestValues::userId() { return UserDefaultsHelper::shared().userId(); }

std::string RequestValues::appVersion() { return BundleInfo::versionNumber(); }

std::string RequestValues::systemVersion() { return Device::current().systemVersion; }
std::string RequestValues::systemName() { return lowered(Device::current().systemName); }
std::string RequestValues::deviceLanguage() { return UserDefaultsHelper::deviceLanguage(); }
std::string RequestValues::appLanguage() { return UserDefaultsHelper::shared().appLanguage(); }
std::string RequestValues::regionCode() { return UserDefaultsHelper::currentRegionCode(); }

std::string RequestValues::deviceModel() {
    const std::string& model = Device::current().machineModel;
    // A model string that is not valid UTF-8 is sent as "N/A".
    return isValidUTF8(model) ? model : "N/A";
}

double RequestValues::screenScale() { return Device::current().screenScale; }

std::string RequestValues::screenResolution() {
    const auto& device = Device::current();
    // Pixels, not points: a 390 by 844 screen at scale 3 gives "1170.0x2532.0".
    return decimalText(device.screenSize.width * device.screenScale) + "x" +
           decimalText(device.screenSize.height * device.screenScale);
}

std::string RequestValues::decimalText(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // Whole values get ".0" so the text always reads as a decimal: 1170 gives "1170.0", while
    // "1e+20" and "inf" already contain e or n and are left alone.
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

void RequestValues::addUserTokenAndId(net::FormParameters& form) {
    if (auto token = userToken()) form["user_token"] = *token;
    if (auto id = userId()) form["user_id"] = *id;
}

// Adds neither field unless both exist, unlike addUserTokenAndId.
void RequestValues::addUserTokenAndIdIfBoth(net::FormParameters& form) {
    auto token = userToken();
    auto id = userId();
    if (token && id) {
        form["user_token"] = *token;
        form["user_id"] = *id;
    }
}

void RequestValues::addDeviceTokenIfCached(net::FormParameters& form) {
    if (auto token = deviceToken()) form["device_token"] = *token;
}

// A missing token still sends the field, empty.
void RequestValues::addDeviceTokenAlways(net::FormParameters& form) { form["device_token"] = deviceToken().value_or(""); }

// Signs the form as it stands, so it belongs after every other field; a second call would sign
// over the first request_sign.
void RequestValues::sign(net::FormParameters& form, bool alt) { form["request_sign"] = HashHelper().sign(form, alt); }
