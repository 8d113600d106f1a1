/*
 * Finds, installs, starts and stops the system VPN configuration whose protocol names the
 * extension's provider bundle identifier. Both load and install read every saved configuration and
 * pick the first one that names that identifier, and install creates a configuration only when
 * none is found. start reloads the manager's saved state before it asks the manager's connection
 * to start the tunnel. Framework errors become a BrindleError carrying their localized
 * description. setUp caches the connection that status reads; without that cache, status asks the
 * manager each time.
 */
#include "brindle/ExtensionProfile.h"

#include "networkextension/NEPreferencesStore.h"

namespace {
// Only the framework error's localized description is kept as the message.
BrindleError toBrindle(const NEVPNError& error) { return BrindleError{error.localizedDescription}; }
}  // namespace

ExtensionProfile::ExtensionProfile(std::shared_ptr<NETunnelProviderManager> manager) : manager_(std::move(manager)) {}

namespace {
// Returns the first saved configuration whose protocol names the extension's bundle identifier, or
// null when none does, including when managers is empty.
std::shared_ptr<NETunnelProviderManager> extensionConfiguration(const NETunnelProviderManager::Managers& managers) {
    for (const auto& manager : managers) {
        const auto& protocol = manager->protocolConfiguration();
        if (protocol && protocol->providerBundleIdentifier == ExtensionProfile::providerBundleIdentifier) return manager;
    }
    return nullptr;
}
}  // namespace

void ExtensionProfile::load(LoadCompletion completion) {
    NETunnelProviderManager::loadAllFromPreferences(
        [completion](std::optional<NETunnelProviderManager::Managers> managers, std::optional<NEVPNError> error) {
            if (error || !managers) {
                // A failed load that comes with no error still reports one, built from a default
                // error, together with no profile.
                completion(nullptr, toBrindle(error.value_or(NEVPNError{})));
                return;
            }
            auto manager = extensionConfiguration(*managers);
            // Finding no matching configuration is not an error: the completion gets a null
            // profile and no error.
            completion(manager ? std::make_shared<ExtensionProfile>(manager) : nullptr, std::nullopt);
        });
}

void ExtensionProfile::install(const std::string& serverAddress, Completion completion) {
    NETunnelProviderManager::loadAllFromPreferences(
        [serverAddress, completion](std::optional<NETunnelProviderManager::Managers> managers,
                                    std::optional<NEVPNError> error) {
            if (error || !managers) {
                if (completion) completion(toBrindle(error.value_or(NEVPNError{})));
                return;
            }
            // The extension has one configuration: an installed one is updated, never doubled.
            auto manager = extensionConfiguration(*managers);
            if (!manager) manager = std::make_shared<NETunnelProviderManager>();
            // A fresh protocol carrying only the bundle identifier and the server address is set
            // in place of any earlier one.
            auto protocol = std::make_shared<NETunnelProviderProtocol>();
            protocol->providerBundleIdentifier = providerBundleIdentifier;
            protocol->serverAddress = serverAddress;
            manager->setProtocolConfiguration(protocol);
            manager->setLocalizedDescription("Kestrin");
            manager->setEnabled(true);
            // The changes reach the system only through this save, and its error, if there is one,
            // is what the completion receives.
            manager->saveToPreferences([completion](std::optional<NEVPNError> saveError) {
                if (completion) completion(saveError ? std::optional(toBrindle(*saveError)) : std::nullopt);
            });
        });
}

std::shared_ptr<NETunnelProviderManager> ExtensionProfile::query() const {
    // The held manager is handed out only while the preferences store still finds a configuration
    // with its identifier.
    if (!manager_ || !NEPreferencesStore::find(manager_->identifier())) return nullptr;
    return manager_;
}

void ExtensionProfile::setUp() { connection_ = manager_->connection(); }

void ExtensionProfile::start(const std::string& serverAddress, Completion completion) {
    auto manager = manager_;
    // Starting is wrapped in begin so that both paths below can run it: at once when the
    // configuration is already enabled, or after the enable has been saved.
    auto begin = [manager, serverAddress, completion] {
        // The server address goes in the start options under the key serverAddress.
        auto error = manager->connection()->startVPNTunnel(PropertyDictionary{{"serverAddress", serverAddress}});
        if (completion) completion(error ? std::optional(toBrindle(*error)) : std::nullopt);
    };
    // Another handle may have switched the configuration off since this one was read.
    manager->loadFromPreferences([manager, begin, completion](std::optional<NEVPNError> error) {
        if (error) {
            if (completion) completion(toBrindle(*error));
            return;
        }
        if (manager->isEnabled()) {
            begin();
            return;
        }
        // The enable is saved before begin runs, so the start is asked of a configuration that the
        // system holds as enabled.
        manager->setEnabled(true);
        manager->saveToPreferences([begin, completion](std::optional<NEVPNError> saveError) {
            if (saveError) {
                if (completion) completion(toBrindle(*saveError));
                return;
            }
            begin();
        });
    });
}

// Asks the connection to stop and takes no completion; status shows the result later.
void ExtensionProfile::stop() { manager_->connection()->stopVPNTunnel(); }

// Uses the connection bound by setUp when there is one, and otherwise the manager's current
// connection.
NEVPNStatus ExtensionProfile::status() const { return (connection_ ? connection_ : manager_->connection())->status(); }
