#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "networkextension/NETunnelProviderProtocol.h"
#include "networkextension/NEVPNConnection.h"
#include "networkextension/NEVPNError.h"

// One of the app's tunnel configurations as the app edits it. Changes stay in
// the object until saveToPreferences; completions run on the main queue.
class NETunnelProviderManager : public std::enable_shared_from_this<NETunnelProviderManager> {
public:
    using Completion = std::function<void(std::optional<NEVPNError>)>;
    using Managers = std::vector<std::shared_ptr<NETunnelProviderManager>>;
    using LoadAllCompletion = std::function<void(std::optional<Managers>, std::optional<NEVPNError>)>;

    // A new configuration, not saved yet.
    NETunnelProviderManager();

    // Every saved configuration of the app, in the order they were first saved.
    static void loadAllFromPreferences(LoadAllCompletion completion);
    // Re-reads this configuration from the preferences.
    void loadFromPreferences(Completion completion);
    void saveToPreferences(Completion completion = {});
    // Stops its tunnel and forgets the configuration.
    void removeFromPreferences(Completion completion = {});

    const std::string& localizedDescription() const { return localizedDescription_; }
    void setLocalizedDescription(std::string text) { localizedDescription_ = std::move(text); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isOnDemandEnabled() const { return onDemandEnabled_; }
    void setOnDemandEnabled(bool enabled) { onDemandEnabled_ = enabled; }
    const std::shared_ptr<NETunnelProviderProtocol>& protocolConfiguration() const { return protocol_; }
    void setProtocolConfiguration(std::shared_ptr<NETunnelProviderProtocol> protocol) {
        protocol_ = std::move(protocol);
    }

    std::shared_ptr<NEVPNConnection> connection() const;
    const std::string& identifier() const { return identifier_; }

private:
    std::string identifier_;
    std::string localizedDescription_;
    bool enabled_ = false;
    bool onDemandEnabled_ = false;
    std::shared_ptr<NETunnelProviderProtocol> protocol_;
    bool saved_ = false;  // known to the preferences, so a vanished record is stale
};
