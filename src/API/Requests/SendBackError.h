#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "API/APIRequest.h"

namespace API::Main {

// "connect.back.error": a failure report, sent to the reserve endpoint and signed with the alternative key.
struct SendBackError : APIRequestType<SendBackError> {
    std::string method = "connect.back.error";
    std::string deviceId;
    std::string iosVersion;
    std::string os;
    std::string langDevice;
    std::string langApp;
    std::string country;
    std::string appVersion;
    std::string info;

    SendBackError() = default;
    // The device's values around the report text.
    explicit SendBackError(std::string info);
    std::string address() const override;

    std::optional<net::FormParameters> params() const override;
};

}  // namespace API::Main
