#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::VPN {

// "server.get": a location's connection configuration for a signed-in user.
struct GetSettings : APIRequestType<GetSettings> {
    std::string method = "server.get";
    std::string serverId;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::VPN
