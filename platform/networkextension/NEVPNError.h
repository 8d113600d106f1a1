#pragma once

#include <string>

// An error of the system's VPN preferences or of a tunnel.
struct NEVPNError {
    enum class Code {
        configurationInvalid,
        configurationDisabled,
        connectionFailed,
        configurationStale,
        configurationReadWriteFailed,
        providerFailed
    };
    Code code = Code::connectionFailed;
    std::string localizedDescription;
};
