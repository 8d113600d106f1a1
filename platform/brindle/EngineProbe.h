#pragma once

#include <chrono>
#include <optional>
#include <string>

// Proves the tunnel works end to end before Kestrin says it is up: one DNS
// query over TCP to the engine's DNS inbound, which the engine carries
// through the server to the profile's DNS server. An answer means the server
// took the VLESS id and reached the resolver; a server that refuses the id
// closes the connection at once.
class EngineProbe {
public:
    // None when an answer came; else why not.
    static std::optional<std::string> query(int dnsPort, std::chrono::steady_clock::time_point deadline);
};
