#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

#include "API/RequestAppError.h"

// The outcome of one API call: the reply payload, a failure for good, or a
// request to send the same call again with the given attempt number.
class ApiResult {
public:
    struct Success {
        // An object, its keys in the reply's order: a language pack's topics
        // and banners are listed as the service sent them.
        nlohmann::ordered_json payload;
    };
    struct Failure {
        RequestAppError error;
    };
    struct Retry {
        std::int64_t attempt;
    };
    using Value = std::variant<Success, Failure, Retry>;

    static ApiResult success(nlohmann::ordered_json payload) { return ApiResult(Success{std::move(payload)}); }
    static ApiResult failure(RequestAppError error) { return ApiResult(Failure{std::move(error)}); }
    static ApiResult retry(std::int64_t attempt) { return ApiResult(Retry{attempt}); }

    const Value& value() const { return *value_; }
    const Success* asSuccess() const { return std::get_if<Success>(value_.get()); }
    const Failure* asFailure() const { return std::get_if<Failure>(value_.get()); }
    const Retry* asRetry() const { return std::get_if<Retry>(value_.get()); }

private:
    explicit ApiResult(Value value) : value_(std::make_shared<const Value>(std::move(value))) {}
    // Shared and never changed: a result handed on by copy (to each
    // subscriber, to another queue) never copies a reply of megabytes.
    std::shared_ptr<const Value> value_;
};
