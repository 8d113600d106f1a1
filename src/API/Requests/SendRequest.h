#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Main {

// "ticket.send": a support ticket, optionally with the connection log.
struct SendRequest : APIRequestType<SendRequest> {
    std::string method = "ticket.send";
    std::string techInfo;
    std::string subjectId;
    std::string message;
    std::string userEmail;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Main
