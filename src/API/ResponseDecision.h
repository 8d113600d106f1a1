#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "API/ApiResult.h"
#include "net/DataResponse.h"

// What the reply to one attempt leads to, decided without side effects so
// the whole table can be tested and fuzzed on its own.
struct ResponseDecision {
    // Delivered now; none when a retry is scheduled instead.
    std::optional<ApiResult> result;
    // Send retry(attempt + 1) after this many seconds.
    std::optional<double> retryAfter;
    // Print "retry+1 N" and "DATE observer.onNext ..." before the retry.
    bool printRetryLines = false;
    // Start a failure report whose text begins with this part.
    std::optional<std::string> reportFirstPart;
    // Write "Request: POST; code:<status> - <date>" to the log.
    std::optional<long> loggedStatus;

    using ErrorText = std::function<std::string(const std::string& errorType)>;

    // The response's body as the decision reads it: an object or an array,
    // keys in the reply's order; none when it is no such JSON.
    using Body = std::optional<nlohmann::ordered_json>;
    static Body parseBody(std::string_view body);

    // Reads the body parseBody made (response.parsed) where there is one, else
    // parses it: a reply of megabytes is best parsed before it reaches the main loop.
    static ResponseDecision decide(net::DataResponse response, std::int64_t attempt, std::int64_t maxRetry,
                                   bool proxyEnabled, const ErrorText& errorText);

    // The response on one line, for report texts.
    static std::string describeResponse(const net::DataResponse& response);
};
