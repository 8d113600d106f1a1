#pragma once

#include <string>

#include <nlohmann/json.hpp>

// The language packs the stand-in serves: English and Persian, with the texts
// the app's screens, errors, banners, locations and ticket topics look up.
class LanguagePacks {
public:
    static constexpr int version = 5;
    // The "data" of a "get.langfile" reply, in document order, or null for a
    // code without a pack.
    static nlohmann::ordered_json pack(const std::string& code);
};
