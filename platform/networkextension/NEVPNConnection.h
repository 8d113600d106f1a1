#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/PropertyValue.h"
#include "networkextension/NETunnelProviderHost.h"
#include "networkextension/NEVPNError.h"
#include "networkextension/NEVPNStatus.h"

// The system's connection of one saved tunnel configuration. One object per
// configuration, shared by every manager that names it. Status changes happen
// on the main queue, each followed by NEVPNStatusDidChangeNotification. As on
// the phone, one VPN runs at a time: starting one stops the others.
class NEVPNConnection : public std::enable_shared_from_this<NEVPNConnection> {
public:
    // The connection of the configuration with this identifier (in the current data root).
    static std::shared_ptr<NEVPNConnection> forConfiguration(const std::string& identifier);

    NEVPNConnection(std::string identifier, std::string dataRoot);

    NEVPNStatus status() const;
    std::optional<Date> connectedDate() const;
    // Why the last tunnel ended, when a provider ended it with an error.
    std::optional<NEVPNError> lastDisconnectError() const;

    // Asks the system to start the configuration's provider, stopping any other
    // tunnel of the app that runs. Fails at once for a missing or disabled
    // configuration, an unknown provider or one that cannot run here; a
    // tunnel that is already up or on its way is left alone.
    std::optional<NEVPNError> startVPNTunnel(const PropertyDictionary& options = {});
    // Stops the tunnel; with none running, lifts a kill switch that a tunnel
    // which ended on its own left up.
    void stopVPNTunnel();
    // The configuration left the preferences: its tunnel stops, and the status
    // (now invalid) is announced.
    void configurationRemoved();
    // The configuration was saved. Switched off, or no longer including all
    // networks, it takes down a kill switch that a tunnel which ended on its
    // own left up; a running tunnel keeps its own until it ends.
    void configurationSaved(bool enabled, bool includesAllNetworks);

    const std::string& configurationIdentifier() const { return identifier_; }

private:
    enum class Phase { idle, starting, stopping };
    void setStatus(NEVPNStatus status);
    void announceStatus();
    void providerConnected(unsigned long long generation);
    void providerReasserting(unsigned long long generation, bool reasserting);
    void providerDisconnecting(unsigned long long generation);
    void providerStopped(unsigned long long generation, std::optional<NEVPNError> error);
    void stopTunnel(bool liftsKillSwitch);
    // The connections of the other configurations of this data root.
    std::vector<std::shared_ptr<NEVPNConnection>> others() const;

    const std::string identifier_;
    const std::string dataRoot_;
    mutable std::mutex mutex_;
    Phase phase_ = Phase::idle;
    std::optional<NEVPNStatus> status_;  // none: follows whether the configuration exists
    std::optional<Date> connectedDate_;
    std::optional<NEVPNError> lastError_;
    std::shared_ptr<NETunnelProviderHost> host_;
    unsigned long long generation_ = 0;
};
