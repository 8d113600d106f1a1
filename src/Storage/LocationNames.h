#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

// The display names of a language pack's "locations" section, read out of it
// once: each country's "name" and its "cities", each city's "name". Every
// name has a number, so a reader (the location list) can keep what it derives
// from a name in a table by number; a lookup is two hash look-ups.
class LocationNames {
public:
    // No pack.
    LocationNames() = default;
    // language: the pack's language code; hasPack false when there is none.
    LocationNames(std::string language, bool hasPack, const nlohmann::json& section);

    const std::string& language() const { return language_; }
    bool hasPack() const { return hasPack_; }

    // A place's names by number; 0 (the empty name) for a name that is
    // missing or not a text, and for both when the country has no name.
    struct Place {
        std::uint32_t country = 0;
        std::uint32_t city = 0;
    };
    Place find(const std::string& cityCode, const std::string& countryCode) const;
    const std::string& name(std::uint32_t number) const { return names_[number]; }
    // Names are numbered from 0 to count() - 1.
    std::uint32_t count() const { return static_cast<std::uint32_t>(names_.size()); }

private:
    struct Country {
        std::uint32_t name = 0;
        std::unordered_map<std::string, std::uint32_t> cities;
    };

    std::uint32_t add(const std::string& name);

    std::string language_;
    bool hasPack_ = false;
    std::vector<std::string> names_{std::string()};
    std::unordered_map<std::string, Country> countries_;
};
