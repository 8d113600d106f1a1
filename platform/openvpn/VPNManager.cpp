/*
 * Connects the package's VPN calls to the system's tunnel configurations. The first VPNManager
 * made in a process registers TunnelHost as the provider for the tunnel bundle identifier, clears
 * what a crashed run left, and re-posts system status changes as the coarser VPNStatus.
 * installAndConnect loads the saved configurations, reuses the one whose provider bundle matches
 * (or makes one), fills a fresh protocol from the configuration and options, and saves it. It then
 * starts the tunnel at once, or stops it and starts again after a delay. DelayedStart is shared by
 * the manager and its pending callbacks, so a later install or a disconnect can cancel that
 * delayed start.
 */
#include "openvpn/VPNManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NEProviderRegistry.h"
#include "networkextension/NETunnelProviderManager.h"
#include "networkextension/NEVPNStatus.h"
#include "openvpn/RunFiles.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/VPNNotification.h"

namespace OpenVPN {
namespace {
// Folds the system's five states into four: reasserting reads as connecting, and invalid reads as
// disconnected.
VPNStatus packageStatus(NEVPNStatus status) {
    switch (status) {
        case NEVPNStatus::connected:
            return VPNStatus::connected;
        case NEVPNStatus::connecting:
        case NEVPNStatus::reasserting:
            return VPNStatus::connecting;
        case NEVPNStatus::disconnecting:
            return VPNStatus::disconnecting;
        case NEVPNStatus::invalid:
        case NEVPNStatus::disconnected:
            return VPNStatus::disconnected;
    }
    // Reached only by a value outside the listed cases, which is then reported as disconnected.
    return VPNStatus::disconnected;
}

// Once per process: the tunnel host, the re-posting of status changes, and
// the removal of what a crashed run left (a kill switch, files, an openvpn).
void setUpPackage() {
    // call_once keeps several VPNManager instances from registering the provider or the observer
    // twice.
    static std::once_flag once;
    std::call_once(once, [] {
        NEProviderRegistry::shared().setDefaultProvider(VPNManager::tunnelBundleIdentifier,
                                                        [] { return std::make_shared<TunnelHost>(); });
        // Leftovers are removed here, before any tunnel of this process can start, so a fresh kill
        // switch or run file is never taken for a crashed run's.
        KillSwitch::shared().removeLeftover();
        RunFiles::removeLeftovers(Paths::appGroup());
        // Held in a static, so the value addObserver returns lives as long as the process.
        static auto observer = NotificationCenter::defaultCenter().addObserver(
            NEVPNStatusDidChangeNotification, [](const Notification& notification) {
                // Notifications whose object is not a non-null shared_ptr<NEVPNConnection> are
                // ignored rather than re-posted.
                const auto* connection = std::any_cast<std::shared_ptr<NEVPNConnection>>(&notification.object);
                if (!connection || !*connection) return;
                // The re-post carries the same connection object, with the status added under
                // statusKey.
                Notification forwarded{VPNNotification::didChangeStatus, notification.object, {}};
                forwarded.userInfo[VPNNotification::statusKey] = packageStatus((*connection)->status());
                NotificationCenter::defaultCenter().post(forwarded);
            });
    });
}

// Posts didFail first, then tells the completion, which may be empty.
void fail(const VPNManager::InstallCompletion& completion, const NEVPNError& error) {
    Notification notification{VPNNotification::didFail, {}, {}};
    notification.userInfo[VPNNotification::errorKey] = error;
    NotificationCenter::defaultCenter().post(notification);
    if (completion) completion(nullptr, error);
}

void startTunnel(const std::shared_ptr<NETunnelProviderManager>& manager,
                 const VPNManager::InstallCompletion& completion) {
    // A start error goes through fail, so it is posted as well as returned.
    if (auto error = manager->connection()->startVPNTunnel()) {
        fail(completion, *error);
        return;
    }
    if (completion) completion(manager, std::nullopt);
}

// The first remote's host, or the configuration's title when it lists no remote.
std::string serverAddress(const ProviderConfiguration& configuration) {
    auto remotes = configuration.configuration.remotes();
    return remotes.empty() ? configuration.title : remotes.front().host;
}
}  // namespace

// The start that waits out the delay after a stop. A newer install or a
// disconnect marks it, and it then does nothing when its time comes; so is a
// start whose install began before a disconnect.
struct VPNManager::DelayedStart {
    // Guards both fields, since installs, disconnects and timers reach them from different
    // callbacks.
    std::mutex mutex;
    // The flag of the one start now waiting out its delay, or null when none waits.
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Disconnects so far, so an install can tell whether one came while it was loading or saving.
    std::uint64_t disconnects = 0;

    std::uint64_t disconnectsSoFar() {
        std::lock_guard lock(mutex);
        return disconnects;
    }
    // The flag of a start that waits from now on, for an install that began
    // when disconnectsSoFar() said seen.
    std::shared_ptr<std::atomic<bool>> wait(std::uint64_t seen) {
        // Marks any earlier waiting start cancelled and takes its place. If a disconnect came
        // since seen, the new flag starts out set. Example: an install reads 2, a disconnect
        // during its save raises the count to 3, and wait(2) returns a set flag, so that start
        // never runs.
        auto next = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard lock(mutex);
        if (cancelled) *cancelled = true;
        cancelled = next;
        if (seen != disconnects) *next = true;
        return next;
    }
    // With disconnect true, also counts the disconnect, so installs already under way are
    // cancelled when they reach wait.
    void cancel(bool disconnect) {
        std::lock_guard lock(mutex);
        if (cancelled) *cancelled = true;
        cancelled.reset();
        if (disconnect) ++disconnects;
    }
};

// Each construction calls setUpPackage, which acts only the first time.
VPNManager::VPNManager() : delayedStart_(std::make_shared<DelayedStart>()) { setUpPackage(); }

void VPNManager::prepare(Completion completion) {
    NETunnelProviderManager::loadAllFromPreferences([completion](auto, std::optional<NEVPNError> error) {
        if (completion) completion(error);
    });
}

void VPNManager::installAndConnect(const std::string& bundleIdentifier, const ProviderConfiguration& configuration,
                                   const ConnectionOptions& extra, double delaySeconds,
                                   InstallCompletion completion) {
    // Cancels a start left waiting by an earlier install without counting a disconnect.
    delayedStart_->cancel(false);
    // The disconnect count is read now, before the load and the save, so a disconnect during
    // either cancels this start.
    NETunnelProviderManager::loadAllFromPreferences(
        [bundleIdentifier, configuration, extra, delaySeconds, completion, delayed = delayedStart_,
         disconnects = delayedStart_->disconnectsSoFar()](std::optional<NETunnelProviderManager::Managers> managers,
                                                          std::optional<NEVPNError> error) {
            if (error || !managers) {
                // A load with no error and no list still fails, with a default NEVPNError.
                fail(completion, error.value_or(NEVPNError{}));
                return;
            }
            std::shared_ptr<NETunnelProviderManager> manager;
            // The first configuration for this bundle identifier is updated; without one, a new
            // manager is made.
            for (const auto& candidate : *managers) {
                const auto& protocol = candidate->protocolConfiguration();
                if (protocol && protocol->providerBundleIdentifier == bundleIdentifier) {
                    manager = candidate;
                    break;
                }
            }
            if (!manager) manager = std::make_shared<NETunnelProviderManager>();

            // A new protocol replaces every earlier setting rather than merging with it.
            auto protocol = std::make_shared<NETunnelProviderProtocol>();
            protocol->providerBundleIdentifier = bundleIdentifier;
            protocol->serverAddress = serverAddress(configuration);
            protocol->username = configuration.username;
            protocol->passwordReference = extra.passwordReference;
            protocol->providerConfiguration = configuration.providerConfiguration();
            protocol->includeAllNetworks = extra.killSwitch;
            protocol->disconnectOnSleep = extra.disconnectsOnSleep;
            manager->setProtocolConfiguration(protocol);
            manager->setLocalizedDescription(configuration.title);
            manager->setEnabled(true);
            // Only the on-demand switch follows the options: it is on when any rule is given.
            manager->setOnDemandEnabled(!extra.onDemandRules.empty());

            manager->saveToPreferences([manager, delaySeconds, completion, delayed,
                                        disconnects](std::optional<NEVPNError> saveError) {
                if (saveError) {
                    fail(completion, *saveError);
                    return;
                }
                auto connection = manager->connection();
                // Only a disconnected tunnel starts at once; every other status, invalid included,
                // is stopped first.
                if (connection->status() == NEVPNStatus::disconnected) {
                    startTunnel(manager, completion);
                    return;
                }
                connection->stopVPNTunnel();
                DispatchQueue::main().asyncAfter(delaySeconds, [manager, completion,
                                                                cancelled = delayed->wait(disconnects)] {
                    // The flag is read when the delay ends; a cancelled start never calls its
                    // completion.
                    if (!*cancelled) startTunnel(manager, completion);
                });
            });
        });
}

void VPNManager::disconnect(Completion completion) {
    // Counted as a disconnect, so an install still loading or saving will not start later.
    delayedStart_->cancel(true);
    NETunnelProviderManager::loadAllFromPreferences(
        [completion](std::optional<NETunnelProviderManager::Managers> managers, std::optional<NEVPNError> error) {
            if (error || !managers) {
                if (completion) completion(error);
                return;
            }
            // Moved into a shared_ptr so that each chained save callback can still reach the list.
            auto list = std::make_shared<NETunnelProviderManager::Managers>(std::move(*managers));
            // Each configuration is switched off and saved before the next; a failed save moves on.
            auto next = std::make_shared<std::function<void(size_t)>>();
            *next = [list, next, completion](size_t index) {
                if (index >= list->size()) {
                    if (completion) completion(std::nullopt);
                    *next = nullptr;  // break the cycle
                    return;
                }
                auto manager = (*list)[index];
                manager->connection()->stopVPNTunnel();
                manager->setOnDemandEnabled(false);
                manager->setEnabled(false);
                // The save's error is ignored, and the next configuration follows either way.
                manager->saveToPreferences([next, index](std::optional<NEVPNError>) {
                    // Checks for an empty function, so nothing runs after the chain has been
                    // cleared.
                    if (*next) (*next)(index + 1);
                });
            };
            (*next)(0);
        });
}

}  // namespace OpenVPN
