/*
 * Resolves colour names through an installable catalogue or, when none is installed, through the
 * bundle's Colors.json, and parses hex and JSON colour values. The mutex guards only swapping and
 * copying the catalogue function. named() copies the function out under the lock, so the lookup
 * itself runs without holding it. Descriptions print each appearance as "#RRGGBBAA" bytes, with
 * light and dark joined by a slash for a dynamic colour.
 */
#include "uikit/UIColor.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include <nlohmann/json.hpp>

#include "foundation/Bundle.h"
#include "uikit/UIScreen.h"
#include "foundation/JSONReading.h"

namespace {
std::mutex catalogMutex;
UIColor::Catalog& installedColorCatalog() {
    static UIColor::Catalog catalog;
    return catalog;
}

// Accepts a hex string, an array of 3 or 4 numbers, or an object with a "red" key. Anything else,
// or a non-number inside the array, gives none.
std::optional<RGBA> parseComponent(const nlohmann::json& value) {
    if (value.is_string()) return UIColor::parseHex(value.get<std::string>());
    if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
        RGBA c;
        double* parts[] = {&c.red, &c.green, &c.blue, &c.alpha};
        for (size_t i = 0; i < value.size(); ++i) {
            if (!value[i].is_number()) return std::nullopt;
            *parts[i] = value[i].get<double>();
        }
        // If any of red, green or blue exceeds 1, the array is read as 0–255 bytes: [255, 128, 0]
        // becomes (1, ~0.502, 0). Alpha is never divided.
        bool bytes = c.red > 1 || c.green > 1 || c.blue > 1;
        if (bytes) c.red /= 255, c.green /= 255, c.blue /= 255;
        return c;
    }
    if (value.is_object() && value.contains("red")) {
        RGBA c;
        c.red = value.value("red", 0.0);
        c.green = value.value("green", 0.0);
        c.blue = value.value("blue", 0.0);
        c.alpha = value.value("alpha", 1.0);
        return c;
    }
    return std::nullopt;
}

// Reads the bundle's Colors.json: {"Name": "#RRGGBB"} or {"Name": {"light": …, "dark": …}},
// optionally under a top-level "colors" object.
std::optional<UIColor> bundleColor(const std::string& name) {
    auto path = Bundle::main().resourcePath() / "Colors.json";
    auto json = JSONReading::parseFile(path);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    if (json.contains("colors") && json["colors"].is_object()) json = json["colors"];
    if (!json.contains(name)) return std::nullopt;
    const auto& entry = json[name];
    // A plain value (hex, array or RGB object) is taken first. Only when that parse fails does the
    // entry get read as a light/dark object.
    if (auto single = parseComponent(entry)) return UIColor(*single);
    if (!entry.is_object()) return std::nullopt;
    auto light = entry.contains("light") ? parseComponent(entry["light"]) : std::nullopt;
    auto dark = entry.contains("dark") ? parseComponent(entry["dark"]) : std::nullopt;
    // "any" stands in for a missing or unparsable "light". A missing dark reuses light, which
    // makes the colour non-dynamic.
    if (!light && entry.contains("any")) light = parseComponent(entry["any"]);
    if (!light) return std::nullopt;
    return UIColor(*light, dark.value_or(*light));
}
}  // namespace

std::optional<RGBA> UIColor::parseHex(const std::string& text) {
    if (text.size() != 7 && text.size() != 9) return std::nullopt;
    if (text[0] != '#') return std::nullopt;
    unsigned values[4] = {0, 0, 0, 255};
    // Reads two hex digits per component. Seven characters give three pairs and leave alpha at
    // 255; nine give four. For example, "#FF8000" yields 255, 128, 0, 255, which is (1, ~0.502, 0,
    // 1).
    for (size_t i = 0; i * 2 + 1 < text.size(); ++i) {
        unsigned v = 0;
        for (size_t k = 1 + i * 2; k < 3 + i * 2; ++k) {
            char ch = text[k];
            v *= 16;
            if (ch >= '0' && ch <= '9') v += ch - '0';
            else if (ch >= 'a' && ch <= 'f') v += ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') v += ch - 'A' + 10;
            else return std::nullopt;
        }
        values[i] = v;
    }
    return RGBA{values[0] / 255.0, values[1] / 255.0, values[2] / 255.0, values[3] / 255.0};
}

std::optional<UIColor> UIColor::named(const std::string& name) {
    Catalog catalog;
    {
        std::lock_guard lock(catalogMutex);
        catalog = installedColorCatalog();
    }
    // An installed catalogue replaces the bundle lookup entirely, so its none is final. A found
    // colour is tagged with the name that was looked up.
    auto color = catalog ? catalog(name) : bundleColor(name);
    if (color) color->name_ = name;
    return color;
}

void UIColor::setCatalog(Catalog catalog) {
    std::lock_guard lock(catalogMutex);
    installedColorCatalog() = std::move(catalog);
}

CGColor UIColor::cgColor() const { return resolved(UIScreen::main().traitCollection().userInterfaceStyle); }

UIColor UIColor::withAlphaComponent(double alpha) const {
    UIColor copy = *this;
    copy.light_.alpha = alpha;
    copy.dark_.alpha = alpha;
    // Changing the alpha drops the name, so description no longer shows the catalogue name for the
    // altered colour.
    copy.name_.reset();
    return copy;
}

std::string hexString(const RGBA& color) {
    // Each component is clamped to 0–1, then rounded: 0.5 gives lround(127.5) = 128, printed as
    // "80".
    auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", byte(color.red), byte(color.green), byte(color.blue),
                  byte(color.alpha));
    return buffer;
}

std::string UIColor::description() const {
    std::string text = isDynamic() ? hexString(light_) + "/" + hexString(dark_) : hexString(light_);
    if (name_) text = *name_ + "(" + text + ")";
    return text;
}
