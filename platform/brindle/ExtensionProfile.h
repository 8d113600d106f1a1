#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "brindle/BrindleError.h"
#include "networkextension/NETunnelProviderManager.h"

// The system VPN configuration whose tunnel the framework's packet-tunnel
// extension runs. Completions run on the main queue.
class ExtensionProfile {
public:
    static constexpr const char* providerBundleIdentifier = "qalm.zuraruvov.team.Kestrin";

    using LoadCompletion = std::function<void(std::shared_ptr<ExtensionProfile>, std::optional<BrindleError>)>;
    using Completion = std::function<void(std::optional<BrindleError>)>;

    explicit ExtensionProfile(std::shared_ptr<NETunnelProviderManager> manager);

    // The installed profile, or none when the app has not installed one.
    static void load(LoadCompletion completion);
    // Installs the extension's configuration, enabled, for the server; one
    // that is installed already is updated rather than joined by a second.
    static void install(const std::string& serverAddress, Completion completion);

    // The configuration as the system holds it now; none once it was removed.
    std::shared_ptr<NETunnelProviderManager> query() const;
    // Binds the profile to the system's connection of its configuration.
    void setUp();
    // Switches the configuration on when it was switched off, then asks the
    // system to start the tunnel with the server address.
    void start(const std::string& serverAddress, Completion completion);
    void stop();

    NEVPNStatus status() const;
    const std::shared_ptr<NETunnelProviderManager>& manager() const { return manager_; }

private:
    std::shared_ptr<NETunnelProviderManager> manager_;
    std::shared_ptr<NEVPNConnection> connection_;
};
