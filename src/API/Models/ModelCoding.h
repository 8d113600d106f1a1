#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// A reply value that does not have its field's JSON type. It fails the decoding
// of the whole top-level model; decodeModel turns it into "none".
class ModelDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict field coding shared by the reply models: a missing key or null is an
// absent field, a value of another JSON type is an error (no number-to-Boolean
// or text-to-number conversion), keys no field names are ignored. Encoding
// writes present fields only, never null. Replies are read as parsed, in the
// service's key order (no copy into another kind of JSON value).
namespace ModelCoding {
std::string pathOf(const std::string& parent, const std::string& key);
std::string pathOf(const std::string& parent, std::size_t index);

// Whether every text and key in value is UTF-8, so it can be written as JSON
// (as a reply parsed from JSON always can).
bool writableAsJSON(const nlohmann::ordered_json& value);

// Throws unless value is a JSON object.
void requireObject(const nlohmann::ordered_json& value, const std::string& path);

std::optional<std::string> text(const nlohmann::ordered_json& object, const char* key, const std::string& path);
std::optional<bool> boolean(const nlohmann::ordered_json& object, const char* key, const std::string& path);
std::optional<std::int64_t> wholeNumber(const nlohmann::ordered_json& object, const char* key, const std::string& path);

// A nested model: decode(value, path) for a present, non-null value.
template <class Decode>
auto nested(const nlohmann::ordered_json& object, const char* key, const std::string& path, Decode decode)
    -> decltype(decode(object, path)) {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return {};
    return decode(*found, pathOf(path, key));
}

// A list of models, decoded element by element; a null element is an error.
template <class Decode>
auto list(const nlohmann::ordered_json& object, const char* key, const std::string& path, Decode decode)
    -> std::optional<std::vector<decltype(decode(object, path))>> {
    auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    auto listPath = pathOf(path, key);
    if (!found->is_array())
        throw ModelDecodingError("typeMismatch: expected an array at \"" + listPath + "\", found " +
                                 found->type_name());
    std::vector<decltype(decode(object, path))> items;
    items.reserve(found->size());
    for (std::size_t index = 0; index < found->size(); ++index) {
        const auto& element = (*found)[index];
        auto elementPath = pathOf(listPath, index);
        if (element.is_null()) throw ModelDecodingError("valueNotFound: null element at \"" + elementPath + "\"");
        items.push_back(decode(element, elementPath));
    }
    return items;
}

// A model's compact JSON text, written straight into a string: a cached
// reply holds a hundred thousand locations, and a tree of JSON values for
// them cost more than their text. Fields are written in their order.
class Writer {
public:
    void beginObject();
    void endObject();
    void beginList();
    void endList();
    // The name of the next value, inside an object.
    void key(const char* name);
    void value(const std::string& text);
    void value(bool flag);
    void value(std::int64_t number);

    // False once a text was not UTF-8, which JSON cannot carry.
    bool ok() const { return ok_; }
    std::string take() { return std::move(text_); }

private:
    void separate();

    std::string text_;
    bool afterValue_ = false;
    bool ok_ = true;
};

// model's JSON text; none when a text in it is not UTF-8.
template <class Model>
std::optional<std::string> encoded(const Model& model) {
    Writer out;
    model.encode(out);
    if (!out.ok()) return std::nullopt;
    return out.take();
}

template <class T>
void put(Writer& out, const char* key, const std::optional<T>& value) {
    if (!value) return;
    out.key(key);
    out.value(*value);
}

template <class T>
void put(Writer& out, const char* key, const std::shared_ptr<T>& model) {
    if (!model) return;
    out.key(key);
    model->encode(out);
}

template <class T>
void putList(Writer& out, const char* key, const std::optional<std::vector<T>>& items) {
    if (!items) return;
    out.key(key);
    out.beginList();
    for (const auto& item : *items) {
        if constexpr (requires { item->encode(out); }) {
            // A list of shared parts never holds an empty slot after decoding;
            // one set by hand is left out rather than written as null.
            if (item) item->encode(out);
        } else {
            item.encode(out);
        }
    }
    out.endList();
}
}  // namespace ModelCoding
