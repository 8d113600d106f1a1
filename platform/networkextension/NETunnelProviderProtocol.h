#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "foundation/PropertyValue.h"

// The protocol part of a tunnel configuration: which provider runs it and what
// it is handed. A plain value holder, copied into the preferences on save.
class NETunnelProviderProtocol {
public:
    std::string providerBundleIdentifier;
    std::string serverAddress;
    std::optional<std::string> username;
    // Persistent keychain reference of the password, as the keychain returned it.
    std::optional<Data> passwordReference;
    PropertyDictionary providerConfiguration;
    bool includeAllNetworks = false;
    bool disconnectOnSleep = false;

    nlohmann::json toJSON() const;
    // None when json is no object or a field holds a value of another type.
    static std::optional<NETunnelProviderProtocol> fromJSON(const nlohmann::json& json);
};
