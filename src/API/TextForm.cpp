#include "API/TextForm.h"

#include <array>
#include <string_view>

namespace {
constexpr std::array<std::string_view, 5> secretKeys{"user_token", "verification_token", "verification_code", "auth_id",
                                                      "auth_code"};

std::string quoted(const std::string& text) { return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

void append(std::string& out, const nlohmann::json& value) {
    if (value.is_object()) {
        if (value.empty()) {
            out += "[:]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& [key, item] : value.items()) {
            if (!first) out += ", ";
            first = false;
            out += quoted(key) + ": ";
            if (TextForm::isSecretKey(key))
                out += quoted(TextForm::mask);
            else
                append(out, item);
        }
        out += ']';
    } else if (value.is_array()) {
        out += '[';
        for (size_t i = 0; i < value.size(); ++i) {
            if (i) out += ", ";
            append(out, value[i]);
        }
        out += ']';
    } else {
        out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
}
}  // namespace

bool TextForm::isSecretKey(const std::string& key) {
    for (auto secret : secretKeys)
        if (key == secret) return true;
    return false;
}

std::string TextForm::describe(const net::FormParameters& parameters) {
    if (parameters.empty()) return "[:]";
    std::string out = "[";
    bool first = true;
    for (const auto& [key, value] : parameters) {
        if (!first) out += ", ";
        first = false;
        out += quoted(key) + ": ";
        if (isSecretKey(key)) {
            out += quoted(mask);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            out += quoted(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out += std::to_string(*number);
        } else {
            out += std::get<bool>(value) ? "true" : "false";
        }
    }
    return out + "]";
}

std::string TextForm::describe(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}
