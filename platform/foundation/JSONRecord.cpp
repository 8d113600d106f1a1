/*
 * Reads typed fields from a JSON object held only by reference, so the object must outlive the
 * record. Each typed getter goes through present(), which hands back the field only when it has
 * the wanted type and otherwise records a reason through reject(). An absent field never marks the
 * record bad.
 */
#include "foundation/JSONRecord.h"

// A non-object still builds a record: value() then finds nothing, so every getter gives its
// fallback while ok() stays false.
JSONRecord::JSONRecord(const nlohmann::json& object) : object_(object) {
    if (!object_.is_object()) reject("the record is not an object");
}

const nlohmann::json* JSONRecord::value(const char* key) const {
    if (!object_.is_object()) return nullptr;
    auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
}

bool JSONRecord::has(const char* key) const { return value(key) != nullptr; }

// Only the first reason is kept, so problem() names the earliest wrong field.
void JSONRecord::reject(std::string reason) {
    if (problem_.empty()) problem_ = std::move(reason);
}

// isType points at one of the json type checks, such as is_string, so this one helper serves every
// getter.
const nlohmann::json* JSONRecord::present(const char* key, bool (nlohmann::json::*isType)() const noexcept,
                                          const char* typeName) {
    const auto* found = value(key);
    if (!found) return nullptr;
    if ((found->*isType)()) return found;
    reject(std::string("\"") + key + "\" is not " + typeName);
    return nullptr;
}

std::optional<std::string> JSONRecord::optionalString(const char* key) {
    const auto* found = present(key, &nlohmann::json::is_string, "a text");
    return found ? std::optional(found->get<std::string>()) : std::nullopt;
}

std::string JSONRecord::string(const char* key, std::string fallback) {
    return optionalString(key).value_or(std::move(fallback));
}

bool JSONRecord::boolean(const char* key, bool fallback) {
    const auto* found = present(key, &nlohmann::json::is_boolean, "true or false");
    return found ? found->get<bool>() : fallback;
}

std::int64_t JSONRecord::integer(const char* key, std::int64_t fallback, std::int64_t min, std::int64_t max) {
    const auto* found = present(key, &nlohmann::json::is_number_integer, "a whole number");
    if (!found) return fallback;
    // Unsigned values beyond the signed range are out of range as well.
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        reject(std::string("\"") + key + "\" is out of range");
        return fallback;
    }
    const auto number = found->get<std::int64_t>();
    // Both bounds are inclusive: with min 1 and max 10, 10 is returned, while 11 gives the
    // fallback and marks the record bad.
    if (number < min || number > max) {
        reject(std::string("\"") + key + "\" is out of range");
        return fallback;
    }
    return number;
}

std::optional<double> JSONRecord::optionalNumber(const char* key) {
    // is_number also accepts whole numbers, so a stored 3 reads as 3.0.
    const auto* found = present(key, &nlohmann::json::is_number, "a number");
    return found ? std::optional(found->get<double>()) : std::nullopt;
}
