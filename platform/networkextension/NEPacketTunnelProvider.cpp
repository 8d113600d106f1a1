/*
 * Keeps the configuration and cancel callback that attach supplies; cancelTunnelWithError forwards
 * to that callback and does nothing before attach.
 */
#include "networkextension/NEPacketTunnelProvider.h"

void NEPacketTunnelProvider::cancelTunnelWithError(std::optional<NEVPNError> error) {
    if (cancel_) cancel_(std::move(error));
}

void NEPacketTunnelProvider::attach(NETunnelProviderProtocol protocol,
                                    std::function<void(std::optional<NEVPNError>)> cancel) {
    protocol_ = std::move(protocol);
    cancel_ = std::move(cancel);
}
