#pragma once

#include <functional>
#include <optional>

// The two loopback ports the engine's inbounds take: one for the transparent
// inbound (TCP), one for DNS (TCP and UDP), free when asked and never the
// same port. They are given back before the engine binds them. Neither is
// the server's port: a server on this host at an inbound's port would have
// the engine dial itself, for ever.
class LoopbackPorts {
public:
    struct Pair {
        int transparent = 0;
        int dns = 0;
    };
    // A port free now for TCP, and for UDP as well when asked; 0 when none.
    using Offer = std::function<int(bool alsoUDP)>;

    // The kernel's offer: a port it hands out for a bind to port 0.
    static int kernelOffer(bool alsoUDP);
    // Two distinct ports, neither of them avoid; none when the offer gave no
    // such two in a few tries.
    static std::optional<Pair> pick(int avoid, const Offer& offer = kernelOffer);
};
