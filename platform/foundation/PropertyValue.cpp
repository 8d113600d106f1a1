/*
 * Converts PropertyValue to and from the tagged JSON form, either as an nlohmann tree (toJSON and
 * fromJSON) or as compact text appended straight into a string (TextWriter). Data becomes base64
 * through OpenSSL's EVP block functions. Non-finite doubles and dictionaries with a single "$" key
 * get one-key wrapper objects, so fromJSON can tell them apart from plain dictionaries. fromJSON
 * recurses, and any malformed part fails the whole value.
 */
#include "foundation/PropertyValue.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

namespace {
// Tags of the stored JSON form. An object with exactly one of these keys is a
// tagged value; a dictionary that would look like one is wrapped in "$dict".
constexpr const char* dataTag = "$data";
constexpr const char* doubleTag = "$double";  // "nan", "inf", "-inf": JSON has no such numbers
constexpr const char* dictTag = "$dict";

// The buffer holds 4 characters per 3-byte group plus the NUL that EVP_EncodeBlock writes, and is
// then trimmed to the count it returns; 5 bytes give 4*((5+2)/3)+1 = 9 slots and 8 characters.
std::string base64Encode(const Data& data) {
    if (data.empty()) return {};
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    out.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return out;
}

std::optional<Data> base64Decode(const std::string& text) {
    if (text.empty()) return Data{};
    // Text whose length is not a multiple of 4, or that holds a character outside the base64
    // alphabet, is refused before any decoding.
    if (text.size() % 4 != 0) return std::nullopt;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
        if (!ok) return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as zero bytes, so the trailing '=' are counted here and
    // subtracted later; "TWE=" decodes to 3 bytes, padding 1, leaving 2.
    size_t padding = 0;
    if (text[text.size() - 1] == '=') ++padding;
    if (text[text.size() - 2] == '=') ++padding;
    // An '=' anywhere before the last one or two positions is malformed.
    if (text.find('=') < text.size() - padding) return std::nullopt;
    // 3 bytes per 4 characters is the most the decode can write.
    Data out(3 * text.size() / 4);
    const int written =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0 || static_cast<size_t>(written) < padding) return std::nullopt;
    out.resize(static_cast<size_t>(written) - padding);
    return out;
}

// Any single key starting with '$' counts, not only the three tags, so {"$x": 1} is wrapped as
// well.
bool looksTagged(const PropertyValue::Dictionary& dictionary) {
    return dictionary.size() == 1 && !dictionary.begin()->first.empty() && dictionary.begin()->first[0] == '$';
}

// Writes toJSON's compact text straight into out.
struct TextWriter {
    std::string& out;
    // nlohmann's dump does the escaping; invalid UTF-8 is replaced rather than thrown on.
    void text(const std::string& v) const { out += nlohmann::json(v).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }
    void operator()(bool v) const { out += v ? "true" : "false"; }
    void operator()(std::int64_t v) const { out += std::to_string(v); }
    // Doubles go through toJSON so that the text and the tree agree, "$double" wrapper included.
    void operator()(double v) const { out += PropertyValue(v).toJSON().dump(); }
    void operator()(const std::string& v) const { text(v); }
    void operator()(const Data& v) const {
        out += "{\"";
        out += dataTag;
        out += "\":\"";
        // The base64 alphabet holds nothing JSON must escape, so it is appended as it is.
        out += base64Encode(v);
        out += "\"}";
    }
    void operator()(const PropertyValue::Array& v) const {
        out += '[';
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (i) out += ',';
            // Each element recurses with this same writer through its stored variant.
            std::visit(*this, v[i].storage());
        }
        out += ']';
    }
    void operator()(const PropertyValue::Dictionary& v) const {
        // The wrapper opens before the dictionary's braces and closes after them, matching
        // toJSON's {"$dict": {...}}.
        const bool wrapped = looksTagged(v);
        if (wrapped) {
            out += "{\"";
            out += dictTag;
            out += "\":";
        }
        out += '{';
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (it != v.begin()) out += ',';
            text(it->first);
            out += ':';
            std::visit(*this, it->second.storage());
        }
        out += '}';
        if (wrapped) out += '}';
    }
};
}  // namespace

std::optional<bool> PropertyValue::asBool() const {
    if (auto v = std::get_if<bool>(&value_)) return *v;
    return std::nullopt;
}

std::optional<std::int64_t> PropertyValue::asInteger() const {
    if (auto v = std::get_if<std::int64_t>(&value_)) return *v;
    return std::nullopt;
}

std::optional<double> PropertyValue::asDouble() const {
    if (auto v = std::get_if<double>(&value_)) return *v;
    // An integer converts to double and may lose precision past 2^53.
    if (auto v = std::get_if<std::int64_t>(&value_)) return static_cast<double>(*v);
    return std::nullopt;
}

std::optional<std::string> PropertyValue::asString() const {
    if (auto v = std::get_if<std::string>(&value_)) return *v;
    return std::nullopt;
}

std::optional<Data> PropertyValue::asData() const {
    if (auto v = std::get_if<Data>(&value_)) return *v;
    return std::nullopt;
}

std::optional<PropertyValue::Array> PropertyValue::asArray() const {
    if (auto v = std::get_if<Array>(&value_)) return *v;
    return std::nullopt;
}

std::optional<PropertyValue::Dictionary> PropertyValue::asDictionary() const {
    if (auto v = std::get_if<Dictionary>(&value_)) return *v;
    return std::nullopt;
}

nlohmann::json PropertyValue::toJSON() const {
    using nlohmann::json;
    struct Visitor {
        json operator()(bool v) const { return v; }
        json operator()(std::int64_t v) const { return v; }
        json operator()(double v) const {
            // NaN and the infinities become one-key objects, because JSON numbers cannot hold
            // them; finite values stay plain numbers.
            if (std::isnan(v)) return json{{doubleTag, "nan"}};
            if (std::isinf(v)) return json{{doubleTag, v > 0 ? "inf" : "-inf"}};
            return v;
        }
        json operator()(const std::string& v) const { return v; }
        json operator()(const Data& v) const { return json{{dataTag, base64Encode(v)}}; }
        json operator()(const Array& v) const {
            json out = json::array();
            for (const auto& item : v) out.push_back(item.toJSON());
            return out;
        }
        json operator()(const Dictionary& v) const {
            json out = json::object();
            for (const auto& [key, item] : v) out[key] = item.toJSON();
            // The inner object is built first, and only a single '$' key makes it wrapped.
            if (looksTagged(v)) return json{{dictTag, std::move(out)}};
            return out;
        }
    };
    return std::visit(Visitor{}, value_);
}

std::string PropertyValue::toJSONText() const {
    std::string out;
    std::visit(TextWriter{out}, value_);
    return out;
}

// Writes a bare dictionary without first putting it into a PropertyValue.
std::string PropertyValue::toJSONText(const Dictionary& dictionary) {
    std::string out;
    TextWriter{out}(dictionary);
    return out;
}

std::optional<PropertyValue> PropertyValue::fromJSON(const nlohmann::json& json) {
    using Type = nlohmann::json::value_t;
    switch (json.type()) {
        case Type::boolean:
            return PropertyValue(json.get<bool>());
        case Type::number_integer:
            return PropertyValue(json.get<std::int64_t>());
        // nlohmann reads non-negative integers as unsigned. One above INT64_MAX, such as
        // 9223372036854775808, has no int64 form and fails the whole value.
        case Type::number_unsigned: {
            const auto value = json.get<std::uint64_t>();
            if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
            return PropertyValue(static_cast<std::int64_t>(value));
        }
        case Type::number_float:
            return PropertyValue(json.get<double>());
        case Type::string:
            return PropertyValue(json.get<std::string>());
        case Type::array: {
            Array out;
            out.reserve(json.size());
            for (const auto& item : json) {
                auto value = fromJSON(item);
                if (!value) return std::nullopt;
                out.push_back(std::move(*value));
            }
            return PropertyValue(std::move(out));
        }
        case Type::object: {
            // Only a one-key object can be a tag. A known tag key with the wrong inner type fails
            // instead of falling back to a dictionary.
            if (json.size() == 1) {
                const auto only = json.begin();
                const std::string& key = only.key();
                const nlohmann::json& inner = only.value();
                if (key == dataTag) {
                    if (!inner.is_string()) return std::nullopt;
                    auto data = base64Decode(inner.get_ref<const std::string&>());
                    if (!data) return std::nullopt;
                    return PropertyValue(std::move(*data));
                }
                if (key == doubleTag) {
                    if (!inner.is_string()) return std::nullopt;
                    const auto text = inner.get<std::string>();
                    if (text == "nan") return PropertyValue(std::numeric_limits<double>::quiet_NaN());
                    if (text == "inf") return PropertyValue(std::numeric_limits<double>::infinity());
                    if (text == "-inf") return PropertyValue(-std::numeric_limits<double>::infinity());
                    return std::nullopt;
                }
                // "$dict" unwraps one level, and its inner object is read as plain items:
                // {"$dict":{"$data":"x"}} gives a dictionary whose "$data" key holds the string
                // "x".
                if (key == dictTag) {
                    if (!inner.is_object()) return std::nullopt;
                    Dictionary out;
                    for (const auto& [innerKey, item] : inner.items()) {
                        auto value = fromJSON(item);
                        if (!value) return std::nullopt;
                        out.emplace(innerKey, std::move(*value));
                    }
                    return PropertyValue(std::move(out));
                }
            }
            // Any other object, including {"$x": 1}, is a plain dictionary.
            Dictionary out;
            for (const auto& [key, item] : json.items()) {
                auto value = fromJSON(item);
                if (!value) return std::nullopt;
                out.emplace(key, std::move(*value));
            }
            return PropertyValue(std::move(out));
        }
        // JSON null has no PropertyValue form, so it fails.
        default:  // null, binary, discarded
            return std::nullopt;
    }
}
