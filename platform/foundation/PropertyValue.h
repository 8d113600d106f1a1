#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

using Data = std::vector<std::uint8_t>;

// A property-list value: what the user-defaults store and the Info values hold.
class PropertyValue {
public:
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary>;

    PropertyValue() : value_(false) {}
    PropertyValue(bool v) : value_(v) {}
    PropertyValue(int v) : value_(std::int64_t{v}) {}
    PropertyValue(std::int64_t v) : value_(v) {}
    PropertyValue(double v) : value_(v) {}
    PropertyValue(const char* v) : value_(std::string(v)) {}
    PropertyValue(std::string v) : value_(std::move(v)) {}
    PropertyValue(Data v) : value_(std::move(v)) {}
    PropertyValue(Array v) : value_(std::move(v)) {}
    PropertyValue(Dictionary v) : value_(std::move(v)) {}

    // Typed reads: none when the value holds another type.
    std::optional<bool> asBool() const;
    std::optional<std::int64_t> asInteger() const;
    std::optional<double> asDouble() const;  // integers read as doubles too
    std::optional<std::string> asString() const;
    std::optional<Data> asData() const;
    std::optional<Array> asArray() const;
    std::optional<Dictionary> asDictionary() const;

    const Storage& storage() const { return value_; }
    bool operator==(const PropertyValue& other) const { return value_ == other.value_; }

    // Tagged JSON form used by stored files: bool, integer, float and text map to
    // JSON directly, arrays and objects recurse, data is {"$data": "<base64>"}.
    // Floats JSON cannot hold are {"$double": "nan" | "inf" | "-inf"}, and a
    // dictionary whose only key starts with "$" is wrapped as {"$dict": {...}}
    // so it never reads back as a tagged value. fromJSON answers none for null
    // or anything malformed anywhere inside.
    nlohmann::json toJSON() const;
    static std::optional<PropertyValue> fromJSON(const nlohmann::json& json);
    // toJSON's compact text, written directly: data goes in as its base64,
    // never copied through a JSON string (a stored value may be megabytes).
    std::string toJSONText() const;
    static std::string toJSONText(const Dictionary& dictionary);

private:
    Storage value_;
};

using PropertyDictionary = PropertyValue::Dictionary;
using PropertyArray = PropertyValue::Array;
