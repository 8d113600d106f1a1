/*
 * Shared behaviour of every API request: the default address, the per-attempt timeout, and the
 * cold observable that gives RequestSender a copy of the request on each subscription.
 */
#include "API/APIRequest.h"

#include "API/APIAddress.h"
#include "API/FailureReporter.h"
#include "API/RequestSender.h"
#include "foundation/Date.h"
#include "foundation/StandardOutput.h"

std::string APIRequest::address() const { return apiBaseURL(); }

double APIRequest::timeoutInterval(bool longTimeout, std::int64_t attempt) {
    if (longTimeout) return 60;
    // Attempt 0 waits 5 seconds, attempt 1 waits 10 and attempt 2 waits 15.
    return static_cast<double>(5 * attempt + 5);
}

rx::Observable<ApiResult> APIRequest::request(std::int64_t attempt, bool longTimeout, bool noResend) const {
    StandardOutput::print("DATE " + Date::now().description());
    StandardOutput::print("TIMEOUT " + std::to_string(5 * attempt + 5));
    // The clone lets the observable, and every later subscription, outlive this record.
    RequestSender::Call call{clone(), attempt, longTimeout, noResend, maxRetry};
    return rx::Observable<ApiResult>::create(
        [call](rx::Observer<ApiResult> observer) { return RequestSender::send(observer, call); });
}

void APIRequest::reportError(const std::string& text, bool noResend) const {
    // Passes a clone because the report is sent after this call returns.
    FailureReporter::shared().reportError(clone(), text, noResend);
}
