#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Auth {

// "user.delete": deletes the signed-in account.
struct RemoveUser : APIRequestType<RemoveUser> {
    std::string method = "user.delete";
    std::string deviceId;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Auth
