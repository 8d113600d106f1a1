#pragma once

#include <functional>
#include <optional>

// The two loopback ports the engine's inbounds take: one for the transparent
// inbound (TCP), one for DNS (TCP and UDP, on 127.0.0.1 and, where this host
// has it, on ::1), free when asked and never the same port. They are given
// back before the engine binds them. Neither is the server's port: a server
// on this host at an inbound's port would have the engine dial itself, for ever.
class LoopbackPorts {
public:
    struct Pair {
        int transparent = 0;
        int dns = 0;
    };
    // A port free now for TCP on 127.0.0.1, and for DNS as well when asked; 0 when none.
    using Offer = std::function<int(bool forDNS)>;

    // Whether this host has ::1 to listen on (IPv6 may be off, or off on loopback).
    static bool hasIPv6();
    // The kernel's offer: a port it hands out for a bind to port 0.
    static int kernelOffer(bool forDNS);
    // Two distinct ports, neither of them avoid; none when the offer gave no
    // such two in a few tries.
    static std::optional<Pair> pick(int avoid, const Offer& offer = kernelOffer);
};
