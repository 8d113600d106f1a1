/*
 * Declares the two optional protocol flags, decoded into a shared pointer.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

// The tunnel protocols the service offers.
class SettingsProtocolsItem {
public:
    std::optional<bool> ovpn_tcp_x;
    std::optional<bool> vless;

    void encode(ModelCoding::Writer& out) const;
    static std::shared_ptr<SettingsProtocolsItem> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
