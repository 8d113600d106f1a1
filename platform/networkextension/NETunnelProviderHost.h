#pragma once

#include <functional>
#include <optional>

#include "foundation/PropertyValue.h"
#include "networkextension/NETunnelProviderProtocol.h"
#include "networkextension/NEVPNError.h"

// The system's handle on one running tunnel provider (an extension process or
// an in-process stand-in). Events may arrive on any thread; `stopped` comes
// exactly once, also when the provider ends on its own. `reasserting` (true
// while a connected tunnel re-establishes itself, false once it is back) is
// optional for a host to report.
class NETunnelProviderHost {
public:
    struct Events {
        std::function<void()> connected;
        std::function<void(std::optional<NEVPNError>)> stopped;
        std::function<void(bool)> reasserting;
    };

    virtual ~NETunnelProviderHost() = default;
    virtual void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) = 0;
    virtual void stop() = 0;
};
