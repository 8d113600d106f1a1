#include "API/Models/ModelCoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/UTF8.h"

namespace ModelCoding {
namespace {
[[noreturn]] void mismatch(const char* expected, const std::string& path, const nlohmann::ordered_json& found) {
    throw ModelDecodingError(std::string("typeMismatch: expected ") + expected + " at \"" + path + "\", found " +
                             found.type_name());
}

const nlohmann::ordered_json* present(const nlohmann::ordered_json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}
}  // namespace

std::string pathOf(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

std::string pathOf(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

bool writableAsJSON(const nlohmann::ordered_json& value) {
    if (value.is_string()) return isValidUTF8(value.get_ref<const std::string&>());
    if (value.is_array()) return std::all_of(value.begin(), value.end(), writableAsJSON);
    if (!value.is_object()) return true;
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!isValidUTF8(it.key()) || !writableAsJSON(it.value())) return false;
    return true;
}

void requireObject(const nlohmann::ordered_json& value, const std::string& path) {
    if (!value.is_object()) mismatch("a dictionary", path.empty() ? "<top level>" : path, value);
}

std::optional<std::string> text(const nlohmann::ordered_json& object, const char* key, const std::string& path) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_string()) mismatch("String", pathOf(path, key), *value);
    return value->get<std::string>();
}

std::optional<bool> boolean(const nlohmann::ordered_json& object, const char* key, const std::string& path) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) mismatch("Bool", pathOf(path, key), *value);
    return value->get<bool>();
}

std::optional<std::int64_t> wholeNumber(const nlohmann::ordered_json& object, const char* key, const std::string& path) {
    const auto* value = present(object, key);
    if (!value) return std::nullopt;
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw ModelDecodingError("dataCorrupted: number at \"" + pathOf(path, key) + "\" does not fit in Int");
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        // A float that is exactly a whole number in range is that number; any other is not an Int.
        double number = value->get<double>();
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)
            return static_cast<std::int64_t>(number);
        throw ModelDecodingError("dataCorrupted: number at \"" + pathOf(path, key) + "\" is not a whole number");
    }
    mismatch("Int", pathOf(path, key), *value);
}
}  // namespace ModelCoding
