#pragma once

#include <any>
#include <optional>
#include <string>

#include "net/HTTPError.h"
#include "net/HTTPResponse.h"

namespace net {

// The outcome of one transfer. A failed validation keeps both the reply and
// its body next to the error.
struct DataResponse {
    std::optional<HTTPResponse> response;
    std::optional<std::string> data;
    // What the request's parseBody made of data; empty without one or when the transfer failed.
    std::any parsed;
    std::optional<HTTPError> error;
    // Seconds from start to end on the scheduler's clock.
    double duration = 0;

    bool succeeded() const { return !error.has_value(); }
};

}  // namespace net
