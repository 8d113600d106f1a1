#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Main {

// "load.main": the start-up reply (settings, user, locations, banners).
struct GetMain : APIRequestType<GetMain> {
    std::string method = "load.main";
    std::optional<std::string> fcm;
    std::string deviceId;
    std::string iosVersion;
    std::string os;
    std::string device;
    double scale = 0;
    std::string resolution;
    std::string langDevice;
    std::string langApp;
    std::string country;
    std::string appVersion;

    // Everything from the device and the settings store.
    GetMain();

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Main
