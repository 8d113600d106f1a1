/*
 * Renders forms and JSON as one-line text for logs and reports: objects and forms as ["key":
 * value, ...], arrays as [a, b], and empty objects or forms as "[:]". Values under the secret keys
 * are replaced by the mask wherever the key appears, including nested objects. Strings of plain
 * printable ASCII are quoted by hand, and all other strings go through the library's escaping.
 */
#include "API/TextForm.h"

#include <algorithm>
#include <array>

namespace {
// Keys match exactly and case-sensitively: "User_Token" is shown in full.
constexpr std::array<std::string_view, 5> secretKeys{"user_token", "verification_token", "verification_code", "auth_id",
                                                      "auth_code"};

// A compact dump with non-ASCII left as UTF-8; the replace handler swaps broken UTF-8 for U+FFFD
// instead of throwing.
std::string dumped(const nlohmann::json& value) { return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

// A text in JSON quotes. Printable ASCII without a quote or a backslash, what
// nearly every form value is, stands as it is; anything else is escaped (and
// broken UTF-8 replaced) by the library.
void appendQuoted(std::string& out, const std::string& text) {
    // Bytes of 0x80 and up, control characters, quotes and backslashes all fail this test.
    const bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (!plain) {
        // The library escapes the text, so a tab becomes \t and a quote becomes \".
        out += dumped(nlohmann::json(text));
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendKey(std::string& out, const std::string& key) {
    appendQuoted(out, key);
    out += ": ";
}

// Objects print in their own iteration order, which for nlohmann::json is sorted by key; an empty
// array prints as "[]".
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
            appendKey(out, key);
            // The mask replaces the whole value, even a nested object or array.
            if (TextForm::isSecretKey(key))
                appendQuoted(out, TextForm::mask);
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
    } else if (value.is_string()) {
        appendQuoted(out, value.get_ref<const std::string&>());
    } else {
        // Numbers, booleans and null print as the library dumps them, such as 1.5, true and null.
        out += dumped(value);
    }
}
}  // namespace

// A linear search over the five secret names.
bool TextForm::isSecretKey(std::string_view key) {
    return std::find(secretKeys.begin(), secretKeys.end(), key) != secretKeys.end();
}

// Fields print in the form's own iteration order.
std::string TextForm::describe(const net::FormParameters& parameters, std::optional<std::string_view> leftOut) {
    std::string out = "[";
    for (const auto& [key, value] : parameters) {
        // With no leftOut the comparison is false, so no key is skipped.
        if (key == leftOut) continue;
        // A size above 1 means a pair was already written after the opening bracket.
        if (out.size() > 1) out += ", ";
        appendKey(out, key);
        if (isSecretKey(key)) {
            appendQuoted(out, mask);
        } else if (const auto* text = std::get_if<std::string>(&value)) {
            appendQuoted(out, *text);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            out += std::to_string(*number);
        } else {
            // Booleans print as true or false, not as 1 or 0.
            out += std::get<bool>(value) ? "true" : "false";
        }
    }
    // A form that printed no field, because it is empty or held only leftOut, gives "[:]" like an
    // empty object.
    return out.size() > 1 ? out + "]" : "[:]";
}

std::string TextForm::describe(const nlohmann::json& value) {
    std::string out;
    append(out, value);
    return out;
}
