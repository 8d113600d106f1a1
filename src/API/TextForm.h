#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/FormValue.h"

// Text forms of forms and replies for log lines, report texts and error texts:
// a bracketed list of key and value pairs, ["key": value, ...]. Credentials
// and one-time codes never show: their values are replaced by a mask.
class TextForm {
public:
    static constexpr const char* mask = "<masked>";

    static bool isSecretKey(std::string_view key);
    // Every field but leftOut, when given.
    static std::string describe(const net::FormParameters& parameters, std::optional<std::string_view> leftOut = std::nullopt);
    static std::string describe(const nlohmann::json& value);
};
