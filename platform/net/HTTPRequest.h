#pragma once

#include <any>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/FormValue.h"
#include "net/HTTPMethod.h"
#include "net/URLCredential.h"

namespace net {

struct HTTPRequest {
    HTTPMethod method = HTTPMethod::post;
    std::string url;
    // Form-encoded into the body for POST, into the query for GET.
    std::optional<FormParameters> parameters;
    std::map<std::string, std::string> headers;
    double timeoutInterval = 60;  // seconds on the scheduler's clock
    std::optional<URLCredential> credential;
    // Require a status from 200 to 299; others fail with the reply kept.
    bool validateStatus = true;
    // Turns a body that arrived without error into DataResponse::parsed
    // before the completion is posted: where the body was read when it is
    // small, else on a global queue (Transfer::parsedInPlaceBelow), as the
    // main loop may be the thread that read it and a reply of megabytes must
    // not hold it. Safe from any thread; must not throw.
    std::function<std::any(std::string_view body)> parseBody;
};

}  // namespace net
