#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::VPN {

// "server.get.no_auth": a location's connection configuration without an account.
struct GetSettingsNoAuth : APIRequestType<GetSettingsNoAuth> {
    std::string method = "server.get.no_auth";
    std::string serverId;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::VPN
