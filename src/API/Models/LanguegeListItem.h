#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ModelCoding {
class Writer;
}

// One language the app offers: its code and its name as shown.
class LanguegeListItem {
public:
    std::optional<std::string> code;
    std::optional<std::string> name;

    void encode(ModelCoding::Writer& out) const;
    static std::shared_ptr<LanguegeListItem> decode(const nlohmann::ordered_json& json, const std::string& path = "");
};
