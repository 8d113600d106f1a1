#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace net {

// Where a proxied session sends its connections.
struct ProxyDescription {
    enum class Kind {
        https,   // an HTTP proxy that tunnels with CONNECT
        socks5,  // SOCKS5; host names are resolved by the proxy
    };
    Kind kind = Kind::https;
    std::string host;
    std::int64_t port = 443;
    // SOCKS5 login; an HTTP proxy is answered by the request's credential instead.
    std::optional<std::string> username;
    std::optional<std::string> password;
};

}  // namespace net
