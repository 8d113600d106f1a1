/*
 * Declares the location value type, with optional text fields and memberwise equality.
 */
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

// One selectable location, a value.
struct MainLocation {
    std::optional<std::string> id;
    std::optional<std::string> country_code;
    std::optional<std::string> city_code;
    std::optional<std::string> icon_name;
    std::optional<std::string> type_location;

    void encode(ModelCoding::Writer& out) const;
    static MainLocation decode(const nlohmann::ordered_json& json, const std::string& path = "");

    // Compares all five optionals; an absent field equals only an absent field.
    bool operator==(const MainLocation&) const = default;
};
