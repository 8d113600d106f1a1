#pragma once

#include <string>

#include "brindle/EngineProfile.h"

// The engine's own configuration (v2ray 4.34, JSON) for a profile: inbounds
// on loopback, one taking the redirected TCP connections with their original
// destination, one taking DNS (UDP and TCP) for the profile's DNS server (and
// its twin on ::1 for DNS over IPv6), and the VLESS outbound they all leave
// through. The outbound dials
// the server's address, never its name: a lookup by the engine would go
// through the redirect into the engine itself.
class V2RayConfiguration {
public:
    struct Listeners {
        int transparentPort = 0;
        int dnsPort = 0;
        // DNS is taken on ::1 as well, at the same port.
        bool ipv6DNS = false;
    };

    // serverAddress is the profile's server as an address; the profile's host
    // name, if it had one, stays the name TLS checks.
    static std::string render(const EngineProfile& profile, const std::string& serverAddress, const Listeners& listeners);
};
