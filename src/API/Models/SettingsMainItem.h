/*
 * Declares the switch set. Each flag is optional, so an absent flag stays distinct from false. The
 * protocols part is shared between copies.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

#include "API/Models/SettingsProtocolsItem.h"

// The service's switches for the app.
class SettingsMainItem {
public:
    std::optional<bool> social_button_active;
    std::optional<bool> social_no_change;
    std::optional<bool> need_update;
    std::optional<bool> need_update_force;
    std::optional<bool> show_request_review;
    // Null when the reply has no protocols object.
    std::shared_ptr<SettingsProtocolsItem> protocols;

    void encode(ModelCoding::Writer& out) const;
    static std::shared_ptr<SettingsMainItem> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
