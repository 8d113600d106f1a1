#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "networkextension/NETunnelProviderManager.h"
#include "networkextension/NEVPNError.h"
#include "openvpn/ConnectionOptions.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/VPNStatus.h"

namespace OpenVPN {

// The package's handle on the app's system VPN configurations. Completions run
// on the main queue. Once a VPNManager was made, status changes of the app's
// configurations are re-posted as VPNNotification::didChangeStatus.
class VPNManager {
public:
    using Completion = std::function<void(std::optional<NEVPNError>)>;
    // The configuration installed and asked to start, or none and the error.
    using InstallCompletion =
        std::function<void(std::shared_ptr<NETunnelProviderManager>, std::optional<NEVPNError>)>;

    // Bundle identifier of the OpenVPN tunnel extension, which the package runs (TunnelHost).
    static constexpr const char* tunnelBundleIdentifier = "qalm.zuraruvov.team.Corvel-VPN-TunnelOpenVPN";

    VPNManager();

    // Loads the app's configurations from the system's preferences.
    void prepare(Completion completion = {});
    // Installs (or updates) the configuration for the tunnel extension, enabled,
    // then connects it: a tunnel in any state but disconnected is stopped and
    // started again after delaySeconds; a disconnected one starts at once.
    // A failure is posted as VPNNotification::didFail before the completion
    // hears of it. A start that waits out its delay is cancelled by the next
    // installAndConnect, and by a disconnect that comes before it starts (also
    // one that comes while this install is still being saved); the completion
    // of a cancelled start never runs.
    void installAndConnect(const std::string& bundleIdentifier, const ProviderConfiguration& configuration,
                           const ConnectionOptions& extra, double delaySeconds, InstallCompletion completion = {});
    // Cancels a start waiting out its delay, then stops every configuration of
    // the app, switches its on-demand and the configuration off and saves it,
    // one after another (a failed save moves on to the next).
    void disconnect(Completion completion = {});

private:
    struct DelayedStart;
    std::shared_ptr<DelayedStart> delayedStart_;
};

}  // namespace OpenVPN
