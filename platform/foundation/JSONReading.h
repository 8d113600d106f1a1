#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/PropertyValue.h"

// Every JSON the app reads from a file, a socket or the network comes in
// here. Converting, copying and printing a JSON value recurse once per level
// of nesting, so input nested deeper than maxDepth is refused before any
// value is built: it reads as malformed (a discarded value), whatever else
// it holds. Json is nlohmann::json, or nlohmann::ordered_json where the
// order of keys matters.
namespace JSONReading {
inline constexpr std::size_t maxDepth = 256;

// The value of a JSON text; discarded when it is malformed, has anything but
// white space after the value, or nests deeper than maxDepth. error, when
// given, receives a one-line reason for a discarded value.
template <class Json = nlohmann::json>
Json parse(std::string_view text, std::string* error = nullptr);

// The JSON text in file; discarded also when the file cannot be read.
template <class Json = nlohmann::json>
Json parseFile(const std::filesystem::path& file, std::string* error = nullptr);

// The same for CBOR bytes (the encoding of stored dictionaries).
template <class Json = nlohmann::json>
Json parseCBOR(const Data& bytes, std::string* error = nullptr);

extern template nlohmann::json parse<nlohmann::json>(std::string_view, std::string*);
extern template nlohmann::ordered_json parse<nlohmann::ordered_json>(std::string_view, std::string*);
extern template nlohmann::json parseFile<nlohmann::json>(const std::filesystem::path&, std::string*);
extern template nlohmann::ordered_json parseFile<nlohmann::ordered_json>(const std::filesystem::path&, std::string*);
extern template nlohmann::json parseCBOR<nlohmann::json>(const Data&, std::string*);
extern template nlohmann::ordered_json parseCBOR<nlohmann::ordered_json>(const Data&, std::string*);
}  // namespace JSONReading
