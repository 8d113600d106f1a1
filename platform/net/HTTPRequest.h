#pragma once

#include <map>
#include <optional>
#include <string>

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
};

}  // namespace net
