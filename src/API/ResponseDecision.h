#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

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

    static ResponseDecision decide(const net::DataResponse& response, std::int64_t attempt, std::int64_t maxRetry,
                                   bool proxyEnabled, const ErrorText& errorText);

    // The response on one line, for report texts.
    static std::string describeResponse(const net::DataResponse& response);
};
