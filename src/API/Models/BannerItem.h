/*
 * Declares the banner record. Every field is optional, so a reply that leaves out a key still
 * decodes. decode returns a shared pointer, and path prefixes the location named in error
 * messages.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

// A banner of the main screen.
class BannerItem {
public:
    // Numeric, unlike MainLocation's text id.
    std::optional<std::int64_t> id;
    std::optional<std::string> code;
    std::optional<std::string> icon;
    std::optional<std::string> type;
    std::optional<std::string> link;

    void encode(ModelCoding::Writer& out) const;
    static std::shared_ptr<BannerItem> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
