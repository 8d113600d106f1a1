/*
 * Flattens a locations section into one table of names plus hash maps of numbers. The constructor
 * walks each country and its cities, add appends each non-empty name, and find turns two codes
 * into numbers for name().
 */
#include "Storage/LocationNames.h"

namespace {
const std::string* textOf(const nlohmann::json& object, const char* key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}
}  // namespace

LocationNames::LocationNames(std::string language, bool hasPack, const nlohmann::json& section)
    : language_(std::move(language)), hasPack_(hasPack) {
    if (!section.is_object()) return;
    countries_.reserve(section.size());
    for (const auto& [code, entry] : section.items()) {
        if (!entry.is_object()) continue;
        const std::string* name = textOf(entry, "name");
        // A country without a text name is dropped along with its cities; one whose name is ""
        // stays, numbered 0.
        if (!name) continue;
        Country& country = countries_[code];
        country.name = add(*name);
        auto cities = entry.find("cities");
        if (cities == entry.end() || !cities->is_object()) continue;
        country.cities.reserve(cities->size());
        for (const auto& [cityCode, city] : cities->items())
            if (city.is_object())
                if (const std::string* cityName = textOf(city, "name")) country.cities.emplace(cityCode, add(*cityName));
    }
    names_.shrink_to_fit();
}

// Empty names share number 0. Other names are appended without merging repeats, so the first gets
// 1 and the next 2.
std::uint32_t LocationNames::add(const std::string& name) {
    if (name.empty()) return 0;
    names_.push_back(name);
    return static_cast<std::uint32_t>(names_.size() - 1);
}

LocationNames::Place LocationNames::find(const std::string& cityCode, const std::string& countryCode) const {
    auto country = countries_.find(countryCode);
    if (country == countries_.end()) return {};
    auto city = country->second.cities.find(cityCode);
    // An unknown city still gives the country's number, e.g. {3, 0}.
    return {country->second.name, city == country->second.cities.end() ? 0 : city->second};
}
