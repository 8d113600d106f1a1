#pragma once

#include <optional>
#include <string>

#include "net/FormValue.h"

// The values the parameter builders read from the device, the keychain, the
// settings store and the cached start-up reply, each read anew at every call
// (the reply decoded only when its stored value changed).
class RequestValues {
public:
    static std::string deviceId();
    // "device_token" of the cached start-up reply, if any.
    static std::optional<std::string> deviceToken();
    static std::optional<std::string> userToken();
    static std::optional<std::string> userId();
    static std::string appVersion();
    static std::string systemVersion();
    // Lower-cased.
    static std::string systemName();
    static std::string deviceLanguage();
    static std::string appLanguage();
    static std::string regionCode();
    // The hardware identifier, "N/A" when it is not valid UTF-8.
    static std::string deviceModel();
    static double screenScale();
    // Native pixels, "1170.0x2532.0".
    static std::string screenResolution();
    // Shortest decimal that reads back as value, always with a fraction ("3.0").
    static std::string decimalText(double value);

    // Adders for the optional keys of the tables.
    static void addUserTokenAndId(net::FormParameters& form);         // each when stored
    static void addUserTokenAndIdIfBoth(net::FormParameters& form);   // both or neither
    static void addDeviceTokenIfCached(net::FormParameters& form);    // only when cached
    static void addDeviceTokenAlways(net::FormParameters& form);      // "" when none
    static void sign(net::FormParameters& form, bool alt = false);
};
