#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Auth {

// "auth.start": asks the service to mail a one-time code.
struct AuthWithMail : APIRequestType<AuthWithMail> {
    std::string method = "auth.start";
    std::string deviceId;
    std::string email;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Auth
