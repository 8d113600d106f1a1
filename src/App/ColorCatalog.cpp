/*
 * Loads the named colour catalogue once and answers lookups by name and appearance. Each JSON
 * entry gets its light and dark hex parsed through parseHex before it is stored; entries that
 * cannot be read are skipped.
 */
#include "App/ColorCatalog.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include "foundation/StandardOutput.h"
#include "foundation/JSONReading.h"

namespace {

// Gives none for a missing key, a value that is not a string or bad hex, so the caller skips the
// entry.
std::optional<RGBA> readHexEntry(const nlohmann::json& entry, const char* key) {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return std::nullopt;
    return ColorCatalog::parseHex(it->get<std::string>());
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ColorCatalog::ColorCatalog(const std::filesystem::path& file) {
    std::error_code missing;
    // A missing file quietly leaves the catalogue empty; only a file that exists but is not a JSON
    // object is reported.
    if (!std::filesystem::exists(file, missing)) return;
    auto json = JSONReading::parseFile(file);
    if (!json.is_object()) {
        StandardOutput::print("Colour catalogue unreadable: " + file.string());
        return;
    }
    for (const auto& [name, entry] : json.items()) {
        if (!entry.is_object()) continue;
        auto light = readHexEntry(entry, "light");
        if (!light) continue;
        // A dark value that is present but unreadable drops the whole entry; it does not fall back
        // to light.
        auto dark = entry.contains("dark") ? readHexEntry(entry, "dark") : light;
        if (!dark) continue;
        colors_.emplace(name, Pair{*light, *dark});
    }
}

std::optional<RGBA> ColorCatalog::color(const std::string& name, ColorTrait trait) const {
    auto it = colors_.find(name);
    if (it == colors_.end()) return std::nullopt;
    return trait == ColorTrait::dark ? it->second.dark : it->second.light;
}

std::optional<RGBA> ColorCatalog::parseHex(const std::string& text) {
    // The length check keeps text[i + 1] inside the string for both lengths, 7 and 9.
    if (text.empty() || text.front() != '#' || (text.size() != 7 && text.size() != 9)) return std::nullopt;
    double components[4] = {0, 0, 0, 1};
    // Each pair of digits fills one component in order. "#FF8000" gives 1, 128/255 ≈ 0.502 and 0,
    // with alpha left at 1; a ninth and eighth digit set alpha.
    for (size_t i = 1, c = 0; i < text.size(); i += 2, ++c) {
        int high = hexDigit(text[i]);
        int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        components[c] = (high * 16 + low) / 255.0;
    }
    return RGBA{components[0], components[1], components[2], components[3]};
}
