/*
 * Implements the strict field readers and the compact JSON writer. Readers look up a key with
 * present(), treat missing or null as absent, and throw ModelDecodingError naming the dotted or
 * indexed path for any other JSON type. Writer appends to one string as it goes, uses afterValue_
 * to decide whether a comma comes before the next token, and clears ok_ on text that is not UTF-8.
 * Callers must pair each begin with its end and call key before each value inside an object.
 */
#include "API/Models/ModelCoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/UTF8.h"

namespace ModelCoding {
namespace {
// The message reads, for example, typeMismatch: expected String at "user.email", found number.
[[noreturn]] void mismatch(const char* expected, const std::string& path, const nlohmann::ordered_json& found) {
    throw ModelDecodingError(std::string("typeMismatch: expected ") + expected + " at \"" + path + "\", found " +
                             found.type_name());
}

// A null value counts the same as a missing key.
const nlohmann::ordered_json* present(const nlohmann::ordered_json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}
}  // namespace

// pathOf("", "user") gives "user", and pathOf("user", "email") gives "user.email".
std::string pathOf(const std::string& parent, const std::string& key) {
    return parent.empty() ? key : parent + "." + key;
}

// pathOf("banners", 2) gives "banners[2]".
std::string pathOf(const std::string& parent, std::size_t index) {
    return parent + "[" + std::to_string(index) + "]";
}

bool writableAsJSON(const nlohmann::ordered_json& value) {
    if (value.is_string()) return isValidUTF8(value.get_ref<const std::string&>());
    if (value.is_array()) return std::all_of(value.begin(), value.end(), writableAsJSON);
    if (!value.is_object()) return true;
    // Object keys are checked as well as values, since they too are written as JSON text.
    for (auto it = value.begin(); it != value.end(); ++it)
        if (!isValidUTF8(it.key()) || !writableAsJSON(it.value())) return false;
    return true;
}

void requireObject(const nlohmann::ordered_json& value, const std::string& path) {
    // An empty path is the top level of the reply.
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
    // nlohmann parses non-negative integers as unsigned, and is_number_integer is true for both
    // kinds, so those go on to the range check below.
    if (value->is_number_integer() && !value->is_number_unsigned()) return value->get<std::int64_t>();
    if (value->is_number_unsigned()) {
        auto number = value->get<std::uint64_t>();
        // 9223372036854775807 passes; one more throws.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw ModelDecodingError("dataCorrupted: number at \"" + pathOf(path, key) + "\" does not fit in Int");
        return static_cast<std::int64_t>(number);
    }
    if (value->is_number_float()) {
        // A float that is exactly a whole number in range is that number; any other is not an Int.
        double number = value->get<double>();
        // The bounds are -2^63 and 2^63. The upper one is exclusive because 2^63 does not fit: 3.0
        // gives 3, and 3.5 throws.
        if (std::trunc(number) == number && number >= -9.2233720368547758e18 && number < 9.2233720368547758e18)
            return static_cast<std::int64_t>(number);
        throw ModelDecodingError("dataCorrupted: number at \"" + pathOf(path, key) + "\" is not a whole number");
    }
    // Strings, booleans, objects and arrays end here.
    mismatch("Int", pathOf(path, key), *value);
}
// A comma goes only after a completed value. Clearing the flag keeps a key's value, which follows
// ':', from getting one. For a then b: {"a":1,"b":2.
void Writer::separate() {
    if (afterValue_) text_ += ',';
    afterValue_ = false;
}

void Writer::beginObject() {
    separate();
    // '{' leaves afterValue_ false, so the first key gets no comma.
    text_ += '{';
}

void Writer::endObject() {
    text_ += '}';
    afterValue_ = true;
}

void Writer::beginList() {
    separate();
    text_ += '[';
}

void Writer::endList() {
    text_ += ']';
    afterValue_ = true;
}

void Writer::key(const char* name) {
    // The models' own field names: nothing to escape.
    separate();
    text_ += '"';
    // The name is copied unescaped, so it must not hold quotes or control bytes.
    text_ += name;
    text_ += "\":";
}

void Writer::value(const std::string& text) {
    separate();
    // The text is still written; encoded checks ok() and drops the whole result.
    if (!isValidUTF8(text)) ok_ = false;
    text_ += '"';
    // Runs that need no escape are copied whole.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes 0x20 and above, UTF-8 multibyte sequences included, pass through; only control
        // bytes, the quote and the backslash are escaped.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the plain run before the escape.
        text_.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': text_ += "\\\""; break;
            case '\\': text_ += "\\\\"; break;
            case '\b': text_ += "\\b"; break;
            case '\f': text_ += "\\f"; break;
            case '\n': text_ += "\\n"; break;
            case '\r': text_ += "\\r"; break;
            case '\t': text_ += "\\t"; break;
            default: {
                static constexpr char hex[] = "0123456789abcdef";
                text_ += "\\u00";
                text_ += hex[c >> 4];
                text_ += hex[c & 15];
            }
        }
    }
    // Copies the plain run after the last escape, or the whole text if nothing was escaped.
    text_.append(text, run, std::string::npos);
    text_ += '"';
    afterValue_ = true;
}

void Writer::value(bool flag) {
    separate();
    text_ += flag ? "true" : "false";
    afterValue_ = true;
}

void Writer::value(std::int64_t number) {
    separate();
    // Plain decimal, with a sign for negatives, which JSON accepts.
    text_ += std::to_string(number);
    afterValue_ = true;
}
}  // namespace ModelCoding
