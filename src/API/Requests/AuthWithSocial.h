#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Auth {

// "auth.social": signs in with a Google ("gl") or Apple ("ap") identity.
struct AuthWithSocial : APIRequestType<AuthWithSocial> {
    std::string method = "auth.social";
    std::string deviceId;
    std::string email;
    std::string social;
    std::string authId;
    std::optional<std::string> appleAuthCode;
    std::string os;

    AuthWithSocial() = default;
    // Fills the method, the device identifier and the system name.
    AuthWithSocial(std::string email, std::string social, std::string authId, std::optional<std::string> appleAuthCode);

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Auth
