#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brindle/BrindleError.h"

// What the engine runs of a stored profile: the VLESS outbound of its first
// server with its TLS and transport, and the DNS server queries go to. Read
// strictly: a field the engine cannot honour is an error naming it, never
// dropped, so a tunnel never runs with less than the profile asked for.
class EngineProfile {
public:
    struct TLS {
        std::string serverName;  // empty: the server's name
        std::vector<std::string> alpn;
        std::optional<std::string> certificate;  // PEM of the one CA to trust
    };
    struct Transport {
        enum class Type { webSocket, http2 };
        Type type = Type::webSocket;
        std::string path;
        std::vector<std::string> hosts;                // HTTP/2
        std::map<std::string, std::string> headers;    // WebSocket
    };
    struct DNSServer {
        std::string address;  // an IP address
        int port = 53;
    };

    // Where DNS goes when the profile names no plain DNS server.
    static constexpr const char* fallbackDNSServer = "1.1.1.1";

    std::string server;
    int serverPort = 0;
    std::string uuid;
    std::optional<TLS> tls;
    std::optional<Transport> transport;
    DNSServer dns{fallbackDNSServer, 53};

    // The profile's configuration text read as above.
    static std::variant<EngineProfile, BrindleError> parse(const std::string& configuration);
};
