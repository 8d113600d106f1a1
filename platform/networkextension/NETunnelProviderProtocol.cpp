#include "networkextension/NETunnelProviderProtocol.h"

#include <nlohmann/json.hpp>

nlohmann::json NETunnelProviderProtocol::toJSON() const {
    nlohmann::json json{{"providerBundleIdentifier", providerBundleIdentifier},
                        {"serverAddress", serverAddress},
                        {"providerConfiguration", PropertyValue(providerConfiguration).toJSON()},
                        {"includeAllNetworks", includeAllNetworks},
                        {"disconnectOnSleep", disconnectOnSleep}};
    if (username) json["username"] = *username;
    if (passwordReference) json["passwordReference"] = PropertyValue(*passwordReference).toJSON();
    return json;
}

NETunnelProviderProtocol NETunnelProviderProtocol::fromJSON(const nlohmann::json& json) {
    NETunnelProviderProtocol result;
    if (!json.is_object()) return result;
    result.providerBundleIdentifier = json.value("providerBundleIdentifier", "");
    result.serverAddress = json.value("serverAddress", "");
    if (json.contains("username") && json["username"].is_string())
        result.username = json["username"].get<std::string>();
    if (json.contains("passwordReference")) {
        if (auto value = PropertyValue::fromJSON(json["passwordReference"])) result.passwordReference = value->asData();
    }
    if (json.contains("providerConfiguration")) {
        if (auto value = PropertyValue::fromJSON(json["providerConfiguration"]))
            result.providerConfiguration = value->asDictionary().value_or(PropertyDictionary{});
    }
    result.includeAllNetworks = json.value("includeAllNetworks", false);
    result.disconnectOnSleep = json.value("disconnectOnSleep", false);
    return result;
}
