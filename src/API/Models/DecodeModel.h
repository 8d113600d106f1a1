#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "API/Models/ModelCoding.h"
#include "foundation/StandardOutput.h"

// Shared models (MainUser...) decode to a shared pointer, value records
// (MainItem, MainLocation) to an optional; either is empty for "none".
template <class T>
using DecodedModel = std::conditional_t<
    std::is_same_v<decltype(T::decode(std::declval<const nlohmann::ordered_json&>(), std::string())), std::shared_ptr<T>>,
    std::shared_ptr<T>, std::optional<T>>;

// Reply dictionary (as parsed, in the reply's order) to model, by the strict
// rules of ModelCoding. Any mismatch fails the whole model: the reason is
// printed as one line and none returned.
template <class T>
DecodedModel<T> decodeModel(const nlohmann::ordered_json& dictionary) {
    try {
        // A dictionary that cannot be written as JSON (text that is not UTF-8) is refused too.
        if (!ModelCoding::writableAsJSON(dictionary)) {
            StandardOutput::print("dataCorrupted: the dictionary holds text that is not UTF-8");
            return {};
        }
        return DecodedModel<T>(T::decode(dictionary, ""));
    } catch (const ModelDecodingError& error) {
        StandardOutput::print(error.what());
    } catch (const nlohmann::json::exception& error) {
        StandardOutput::print(error.what());
    }
    return {};
}
