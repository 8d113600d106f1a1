#pragma once

#include <functional>
#include <optional>

#include "foundation/PropertyValue.h"
#include "networkextension/NETunnelProviderProtocol.h"
#include "networkextension/NEVPNError.h"

enum class NEProviderStopReason { none, userInitiated, providerFailed, configurationRemoved };

// Base of a packet-tunnel extension's principal class. The system calls
// startTunnel and stopTunnel on the extension's main queue.
class NEPacketTunnelProvider {
public:
    using StartCompletion = std::function<void(std::optional<NEVPNError>)>;

    virtual ~NEPacketTunnelProvider() = default;

    virtual void startTunnel(const PropertyDictionary& options, StartCompletion completionHandler) = 0;
    virtual void stopTunnel(NEProviderStopReason reason, std::function<void()> completionHandler) = 0;

    // Ends the tunnel from the provider's side; the error reaches the system
    // as the reason of the disconnect.
    void cancelTunnelWithError(std::optional<NEVPNError> error);

    const NETunnelProviderProtocol& protocolConfiguration() const { return protocol_; }

    // Set by the extension's runtime before startTunnel.
    void attach(NETunnelProviderProtocol protocol, std::function<void(std::optional<NEVPNError>)> cancel);

private:
    NETunnelProviderProtocol protocol_;
    std::function<void(std::optional<NEVPNError>)> cancel_;
};
