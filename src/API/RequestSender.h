#pragma once

#include <cstdint>
#include <memory>

#include "API/ApiResult.h"
#include "net/DataResponse.h"
#include "rx/Disposable.h"
#include "rx/Observable.h"

class APIRequest;

// The body of one subscription of APIRequest::request: builds the form, logs
// it, picks the direct or the proxied session, sends, and turns the reply
// into one ApiResult on the main loop.
class RequestSender {
public:
    struct Call {
        std::shared_ptr<const APIRequest> request;
        std::int64_t attempt = 0;
        bool longTimeout = false;
        bool noResend = false;
        std::int64_t maxRetry = 3;
    };

    // Starts one transfer; the returned disposable cancels it.
    static rx::DisposablePtr send(const rx::Observer<ApiResult>& observer, const Call& call);

    // Applies the response decision: report, log, deliver or schedule the retry.
    static void handleResponse(net::DataResponse response, const rx::Observer<ApiResult>& observer, const Call& call);

    // The four-part report text.
    static std::string reportText(const std::string& firstPart, const APIRequest& request);

private:
    static void logReplyDate();
    static void emitRetry(const rx::Observer<ApiResult>& observer, std::int64_t attempt);
};
