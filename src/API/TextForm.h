#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "net/FormValue.h"

// Text forms of forms and replies for log lines, report texts and error texts:
// a bracketed list of key and value pairs, ["key": value, ...]. Credentials
// and one-time codes never show: their values are replaced by a mask.
class TextForm {
public:
    static constexpr const char* mask = "<masked>";

    static bool isSecretKey(const std::string& key);
    static std::string describe(const net::FormParameters& parameters);
    static std::string describe(const nlohmann::json& value);
};
