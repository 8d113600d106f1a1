#include "brindle/LoopbackPorts.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int attempts = 20;

// The first port offer gives that is neither taken nor avoid, 0 when none came.
int firstOffered(const LoopbackPorts::Offer& offer, bool alsoUDP, int taken, int avoid) {
    for (int attempt = 0; attempt < attempts; ++attempt)
        if (const int port = offer(alsoUDP); port > 0 && port != taken && port != avoid) return port;
    return 0;
}
}  // namespace

int LoopbackPorts::kernelOffer(bool alsoUDP) {
    int tcp = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    int port = 0;
    if (tcp >= 0 && ::bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (port > 0 && alsoUDP) {
        int udp = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp < 0 || ::bind(udp, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) port = 0;
        if (udp >= 0) ::close(udp);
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
