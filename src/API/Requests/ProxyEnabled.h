#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Proxy {

// "proxy.info": tells the service the user proxy's state.
struct ProxyEnabled : APIRequestType<ProxyEnabled> {
    std::string method = "proxy.info";
    std::string deviceId;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Proxy
