#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "foundation/AttributedString.h"

// Which appearance a named colour is resolved for.
enum class ColorTrait { light, dark };

// The bundle's named colours, read from its Colors.json:
//   { "<name>": { "light": "#RRGGBB[AA]", "dark": "#RRGGBB[AA]" }, ... }
// A colour without a dark value uses its light value in both appearances.
// Entries that cannot be read are left out, so asking for them gives none.
class ColorCatalog {
public:
    ColorCatalog() = default;
    explicit ColorCatalog(const std::filesystem::path& file);

    std::optional<RGBA> color(const std::string& name, ColorTrait trait) const;
    bool contains(const std::string& name) const { return colors_.contains(name); }

    // "#RRGGBB" or "#RRGGBBAA", hex digits in either case.
    static std::optional<RGBA> parseHex(const std::string& text);

private:
    struct Pair {
        RGBA light;
        RGBA dark;
    };
    std::map<std::string, Pair> colors_;
};
