#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Auth {

// "auth.code": checks the mailed code against the verification "auth.start" left.
struct CheckCode : APIRequestType<CheckCode> {
    std::string method = "auth.code";
    std::string deviceId;
    std::string email;
    std::string code;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Auth
