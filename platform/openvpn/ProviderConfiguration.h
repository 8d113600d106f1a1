#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/PropertyValue.h"
#include "openvpn/Configuration.h"

namespace OpenVPN {

// What the OpenVPN tunnel extension is given: the parsed configuration and
// how to log. Travels inside the system configuration as its provider dictionary.
class ProviderConfiguration {
public:
    // Key under which the tunnel records its debug log in the app group's shared settings.
    static constexpr const char* debugLogPathKey = "OpenVPN.LogPath";

    ProviderConfiguration(std::string title, std::string appGroup, Configuration configuration);

    std::string title;
    std::string appGroup;
    Configuration configuration;
    bool shouldDebug = false;
    std::optional<std::string> debugLogPath;
    std::optional<bool> masksPrivateData;
    std::optional<std::string> username;
    std::optional<std::string> versionIdentifier;
    std::optional<std::string> debugLogFormat;

    PropertyDictionary providerConfiguration() const;
    // None when the dictionary holds no configuration text that parses.
    static std::optional<ProviderConfiguration> fromProviderConfiguration(const PropertyDictionary& dictionary);

    // The file name the tunnel writes its debug log under, inside the app
    // group's container: the configured path's last part ("debug.log" when it has none).
    std::string debugLogFileName() const;

    // The debug log the tunnel recorded, inside the app group's container; none
    // when nothing is recorded or the recorded path leads outside the container.
    std::optional<std::filesystem::path> urlForDebugLog() const;

    // The app group's shared settings file that both sides read.
    static std::filesystem::path sharedDefaultsFile(const std::string& appGroup);
};

}  // namespace OpenVPN
