#pragma once

#include <functional>
#include <optional>

#include "foundation/PropertyValue.h"
#include "networkextension/NETunnelProviderProtocol.h"
#include "networkextension/NEVPNError.h"

// The system's handle on one running tunnel provider (an extension process or
// an in-process stand-in). Events may arrive on any thread; `stopped` comes
// exactly once, also when the provider ends on its own. `reasserting` (true
// while a connected tunnel re-establishes itself, false once it is back) and
// `disconnecting` (the tunnel is on its way down, also when nobody asked)
// are optional for a host to report.
class NETunnelProviderHost {
public:
    struct Events {
        std::function<void()> connected;
        std::function<void(std::optional<NEVPNError>)> stopped;
        std::function<void(bool)> reasserting;
        std::function<void()> disconnecting;
    };

    virtual ~NETunnelProviderHost() = default;
    // Why this provider cannot start here at all (a privilege it lacks, a
    // program that is not installed); checked before the start is taken, so
    // the start fails at once.
    virtual std::optional<NEVPNError> preflight(const NETunnelProviderProtocol&) { return std::nullopt; }
    virtual void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) = 0;
    virtual void stop() = 0;
};
