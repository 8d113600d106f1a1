#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Banner {

// "banner.info": tells the service a banner was opened or closed.
struct BannerTap : APIRequestType<BannerTap> {
    std::string method = "banner.info";
    std::string deviceId;
    std::int64_t bannerId = 0;
    std::string action;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Banner
