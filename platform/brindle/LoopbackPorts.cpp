#include "brindle/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int attempts = 20;

// The first port offer gives that is neither taken nor avoid, 0 when none came.
int firstOffered(const LoopbackPorts::Offer& offer, bool forDNS, int taken, int avoid) {
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (const int port = offer(forDNS); port > 0 && port != taken && port != avoid) return port;
    return 0;
}

// Whether a socket of family and type can bind to address now.
template <class Address>
bool bindable(int family, int type, const Address& address) {
    const int fd = ::socket(family, type | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

sockaddr_in6 ipv6Loopback(in_port_t port) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    address.sin6_port = port;
    return address;
}
}  // namespace

bool LoopbackPorts::hasIPv6() { return bindable(AF_INET6, SOCK_DGRAM, ipv6Loopback(0)); }

int LoopbackPorts::kernelOffer(bool forDNS) {
    int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (tcp >= 0 && ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (port > 0 && forDNS) {
        const auto six = ipv6Loopback(address.sin_port);
        if (!bindable(AF_INET, SOCK_DGRAM, address) ||
            (hasIPv6() && (!bindable(AF_INET6, SOCK_STREAM, six) || !bindable(AF_INET6, SOCK_DGRAM, six))))
            port = 0;
    }
    if (tcp >= 0) ::close(tcp);
    return port;
}

std::optional<LoopbackPorts::Pair> LoopbackPorts::pick(int avoid, const Offer& offer) {
    Pair pair;
    pair.transparent = firstOffered(offer, false, 0, avoid);
    // Two inbounds on one port: the engine would fail to start, or DNS would reach the wrong one.
    if (pair.transparent) pair.dns = firstOffered(offer, true, pair.transparent, avoid);
    if (!pair.transparent || !pair.dns) return std::nullopt;
    return pair;
}
