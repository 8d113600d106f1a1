/*
 * Maps one attempt's reply to a ResponseDecision, and every path sets exactly one of result or
 * retryAfter, optionally with a report part or a logged status. Transport errors are sorted first
 * (proxy on, time-out, retries left), then the body is taken from response.parsed or parsed here.
 * A JSON object is then matched against reply shapes in a fixed order: a string "server", "status"
 * "error", a bare "ok", and a 200 carrying a "response" object. Retry delays grow with the
 * attempt: attempt 0 waits 1 s, attempt 2 waits 3 s.
 */
#include "API/ResponseDecision.h"

#include <cstdint>
#include <limits>
#include <string_view>

#include <nlohmann/json.hpp>

#include "API/TextForm.h"
#include "foundation/JSONReading.h"

namespace {
// The status given to a proxy failure whose error carries no HTTP status code.
constexpr int proxyFallbackCode = 310;

// "error_code" as a signed 64-bit integer; a number outside that range or
// with a fraction is no integer code.
std::optional<std::int64_t> integerErrorCode(const nlohmann::ordered_json& response) {
    const auto code = response.find("error_code");
    // A float fails is_number_integer, so an error_code of 310.0 gives no code.
    if (code == response.end() || !code->is_number_integer()) return std::nullopt;
    // An unsigned value above the int64 maximum, such as 2^63, cannot fit in the result, so it
    // counts as no code.
    if (code->is_number_unsigned() && code->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return code->get<std::int64_t>();
}

// These wrappers keep the result lines short.
ApiResult success(nlohmann::ordered_json payload) { return ApiResult::success(std::move(payload)); }
ApiResult failure(RequestAppError error) { return ApiResult::failure(std::move(error)); }
}  // namespace

// Like the platform's JSON reader without options: only an object or an
// array at the top counts as JSON. Keys keep the reply's order.
ResponseDecision::Body ResponseDecision::parseBody(std::string_view body) {
    // A failed parse comes back discarded; a top-level string or number such as the body "42" is
    // refused as well.
    auto value = JSONReading::parse<nlohmann::ordered_json>(body);
    if (value.is_discarded() || !(value.is_object() || value.is_array())) return std::nullopt;
    return value;
}

// One line such as "Response: status 502, <url>, 0 bytes, error …"; missing data counts as 0
// bytes.
std::string ResponseDecision::describeResponse(const net::DataResponse& response) {
    std::string text = "Response:";
    if (response.response) {
        text += " status " + std::to_string(response.response->statusCode);
        text += ", " + response.response->url;
    } else {
        text += " no HTTP response";
    }
    text += ", " + std::to_string(response.data ? response.data->size() : 0) + " bytes";
    if (response.error) text += ", error " + response.error->description();
    return text;
}

ResponseDecision ResponseDecision::decide(net::DataResponse response, std::int64_t attempt,
                                          std::int64_t maxRetry, bool proxyEnabled, const ErrorText& errorText) {
    ResponseDecision decision;
    // The delay in seconds is attempt + 1: attempt 0 waits 1 s, attempt 4 waits 5 s.
    const double retryDelay = static_cast<double>(attempt) + 1;

    if (response.error) {
        const net::HTTPError& error = *response.error;
        const std::string description = error.description();
        // With a proxy on, no transport error is retried, time-outs included; an error without a
        // status code gets 310.
        if (proxyEnabled) {
            // The proxy's failure is the result; a final non-time-out failure is still reported.
            decision.result = failure(RequestAppError::proxyError(description.empty() ? "proxy error" : description,
                                                                  error.statusCode().value_or(proxyFallbackCode)));
            if (!error.isTimeout() && attempt >= maxRetry) decision.reportFirstPart = error.localizedDescription();
            return decision;
        }
        // Time-outs retry with no limit: attempt is not compared to maxRetry here, and no result
        // is set.
        if (error.isTimeout()) {
            decision.retryAfter = retryDelay;
            return decision;
        }
        // Other errors retry while attempts remain: with maxRetry 3, attempts 0, 1 and 2 retry and
        // attempt 3 fails.
        if (attempt < maxRetry) {
            decision.printRetryLines = true;
            decision.retryAfter = retryDelay;
            return decision;
        }
        // On the last attempt the localized description starts the report and is also the user's
        // text, with status 0 when there is none.
        decision.reportFirstPart = error.localizedDescription();
        decision.result = failure(
            RequestAppError::userInputError(error.localizedDescription(), error.statusCode().value_or(0)));
        return decision;
    }

    // any_cast to a pointer gives null when parsed holds no Body, and then the body is parsed
    // here. A stored Body that is nullopt stays nullopt and is not parsed again. Missing data
    // parses as an empty view and so yields nullopt.
    auto* parsed = std::any_cast<Body>(&response.parsed);
    auto json = parsed ? std::move(*parsed) : parseBody(response.data ? std::string_view(*response.data) : std::string_view());
    if (!json) {
        // An unreadable body retries while attempts remain, then fails with the HTTP status, or 0
        // without a response.
        if (attempt < maxRetry) {
            decision.retryAfter = retryDelay;
            return decision;
        }
        decision.reportFirstPart = describeResponse(response);
        decision.result = failure(RequestAppError::parseError("The reply could not be read: it is not valid JSON.",
                                                              response.response ? response.response->statusCode : 0));
        return decision;
    }

    // A top-level array, or a body with no HTTP response, fails at once with no retry.
    if (!response.response || !json->is_object()) {
        decision.reportFirstPart = describeResponse(response);
        decision.result = failure(RequestAppError::unknownError());
        return decision;
    }

    nlohmann::ordered_json& reply = *json;
    const long status = response.response->statusCode;
    decision.loggedStatus = status;
    // Any status but 200 starts a report with the reply's text form, even when the reply is
    // accepted below. The conversion to nlohmann::json sorts its keys.
    if (status != 200) decision.reportFirstPart = TextForm::describe(nlohmann::json(reply));

    // All three lookups happen before any branch moves reply, and only the branch taken moves
    // anything.
    const auto server = reply.find("server");
    const auto statusField = reply.find("status");
    const auto payload = reply.find("response");
    // The reply is not needed after the decision: its parts move into the result.
    if (server != reply.end() && server->is_string()) {
        // A string "server" key wins over every other shape, even "status": "error", and the whole
        // reply becomes the payload.
        decision.result = success(std::move(reply));
        return decision;
    }
    // Comparing to "error" matches only a JSON string, so a numeric or missing status never takes
    // this branch.
    if (statusField != reply.end() && *statusField == "error") {
        if (payload != reply.end() && payload->is_object()) {
            // An error needs a "response" object with an integer error_code; anything less ends in
            // unknownError.
            if (const auto code = integerErrorCode(*payload)) {
                const auto type = payload->find("error_type");
                // With a string error_type, the text comes from errorText, or is empty without a
                // callback, and keeps the service's code. Otherwise the text names the code and
                // the HTTP status is used instead.
                if (type != payload->end() && type->is_string())
                    decision.result = failure(RequestAppError::textError(errorText ? errorText(type->get<std::string>()) : "", *code));
                else
                    decision.result = failure(RequestAppError::textError("error_code: " + std::to_string(*code), status));
                return decision;
            }
        }
        decision.result = failure(RequestAppError::unknownError());
        return decision;
    }
    // "ok" with no "response" key succeeds with the whole reply; "ok" with one falls through to
    // the status check.
    if (statusField != reply.end() && *statusField == "ok" && payload == reply.end()) {
        decision.result = success(std::move(reply));
        return decision;
    }
    if (status == 200) {
        // On 200 only the "response" object is delivered, without the envelope.
        if (payload != reply.end() && payload->is_object()) {
            decision.result = success(std::move(*payload));
            return decision;
        }
        // A 200 without a usable "response" object retries like an unreadable body.
        if (attempt < maxRetry) {
            decision.retryAfter = retryDelay;
            return decision;
        }
        decision.reportFirstPart = describeResponse(response);
        decision.result = failure(RequestAppError::unknownError());
        return decision;
    }
    // Any other status with no known shape fails at once with no retry; its report part was
    // already set above.
    decision.result = failure(RequestAppError::unknownError());
    return decision;
}
