#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/PropertyValue.h"

// The app's bundle: its Info values and its resource folder. The Info values
// come from the build (Info.json); a build setting can be overridden at run
// time by an environment variable of the same meaning (see Bundle.cpp).
//
// main() reads the Info file named by $CORVEL_INFO_FILE, else the build's; its
// resource folder is $CORVEL_BUNDLE_DIR, else the build's. Environment values
// CORVEL_API_HOST, CORVEL_RESERVE_HOST, CORVEL_SIGN_KEY, CORVEL_SIGN_KEY_ALT,
// CORVEL_ANALYTICS_KEY, CORVEL_TRUSTED_CA, CORVEL_GOOGLE_CLIENT_ID,
// CORVEL_GOOGLE_AUTH_URL and CORVEL_GOOGLE_TOKEN_URL, when set, replace the
// Info values "CorvelAPIHost", "CorvelReserveHost", "CorvelSignKey",
// "CorvelSignKeyAlt", "CorvelAnalyticsKey", "CorvelTrustedCA",
// "CorvelGoogleClientID", "CorvelGoogleAuthURL" and "CorvelGoogleTokenURL".
// A missing or unparsable Info file gives no info dictionary. main() is built
// again when any of these environment values changes (tests set their own);
// earlier ones stay valid.
class Bundle {
public:
    static Bundle& main();
    Bundle(std::optional<PropertyDictionary> info, std::filesystem::path resourcePath);
    // A bundle made from an Info file (JSON object) and a resource folder, with
    // the environment's build-setting overrides applied.
    static Bundle load(const std::filesystem::path& infoFile, std::filesystem::path resourcePath);

    const std::optional<PropertyDictionary>& infoDictionary() const { return info_; }
    std::optional<PropertyValue> object(const std::string& key) const;
    // The Info value of key when it is text; none otherwise.
    std::optional<std::string> infoString(const std::string& key) const;
    const std::filesystem::path& resourcePath() const { return resourcePath_; }
    // Path of a resource file in the bundle, or none when it is missing.
    std::optional<std::filesystem::path> path(const std::string& name, const std::string& ext = "") const;

private:
    std::optional<PropertyDictionary> info_;
    std::filesystem::path resourcePath_;
};
