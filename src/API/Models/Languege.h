/*
 * Declares the language record: optional text and number fields plus an optional list of shared
 * language entries.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

#include "API/Models/LanguegeListItem.h"

// Language information of the start-up reply.
class Languege {
public:
    std::optional<std::string> lang;
    std::optional<std::int64_t> last_lang_ver;
    // Absent (nullopt) differs from an empty list; encode writes "[]" only for an empty list that
    // is present.
    std::optional<std::vector<std::shared_ptr<LanguegeListItem>>> available_list;

    void encode(ModelCoding::Writer& out) const;
    static std::shared_ptr<Languege> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
