#pragma once

#include <chrono>
#include <optional>
#include <string>

// Proves the tunnel works end to end before Kestrin says it is up: one DNS
// query over TCP to a resolver's address, sent as any program sends one, so
// that it reaches the engine only through the redirect, and the engine
// carries it through the server. An answer means the redirect took it, the
// server took the VLESS id and reached the resolver; a server that refuses
// the id closes the connection at once.
class EngineProbe {
public:
    // None when the resolver at address (IPv4) and port answered; else why not.
    static std::optional<std::string> query(const std::string& address, int port,
                                            std::chrono::steady_clock::time_point deadline);
};
