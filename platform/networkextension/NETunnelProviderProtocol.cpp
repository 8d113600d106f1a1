/*
 * Converts a tunnel protocol to and from the JSON kept in the preferences. Optional fields are
 * written only when set, and the password reference and provider configuration go through
 * PropertyValue's JSON form. They are read back expecting data and a dictionary. fromJSON gathers
 * every type problem in a JSONRecord and answers none if any was rejected.
 */
#include "networkextension/NETunnelProviderProtocol.h"

#include <nlohmann/json.hpp>

#include "foundation/JSONRecord.h"

nlohmann::json NETunnelProviderProtocol::toJSON() const {
    nlohmann::json json{{"providerBundleIdentifier", providerBundleIdentifier},
                        {"serverAddress", serverAddress},
                        {"providerConfiguration", PropertyValue(providerConfiguration).toJSON()},
                        {"includeAllNetworks", includeAllNetworks},
                        {"disconnectOnSleep", disconnectOnSleep}};
    // An absent username or password reference leaves its key out, which fromJSON reads back as
    // unset.
    if (username) json["username"] = *username;
    if (passwordReference) json["passwordReference"] = PropertyValue(*passwordReference).toJSON();
    return json;
}

std::optional<NETunnelProviderProtocol> NETunnelProviderProtocol::fromJSON(const nlohmann::json& json) {
    JSONRecord record(json);
    NETunnelProviderProtocol result;
    result.providerBundleIdentifier = record.string("providerBundleIdentifier");
    result.serverAddress = record.string("serverAddress");
    result.username = record.optionalString("username");
    // A present key that does not decode to data rejects the whole record rather than dropping the
    // reference.
    if (const auto* reference = record.value("passwordReference")) {
        auto value = PropertyValue::fromJSON(*reference);
        result.passwordReference = value ? value->asData() : std::nullopt;
        if (!result.passwordReference) record.reject("\"passwordReference\" is not data");
    }
    // An absent providerConfiguration leaves the default empty dictionary.
    if (const auto* configuration = record.value("providerConfiguration")) {
        auto value = PropertyValue::fromJSON(*configuration);
        auto dictionary = value ? value->asDictionary() : std::nullopt;
        if (dictionary)
            result.providerConfiguration = std::move(*dictionary);
        else
            record.reject("\"providerConfiguration\" is not a dictionary");
    }
    result.includeAllNetworks = record.boolean("includeAllNetworks");
    result.disconnectOnSleep = record.boolean("disconnectOnSleep");
    // Checked once after all fields are read, so a single rejection discards the whole result.
    if (!record.ok()) return std::nullopt;
    return result;
}
