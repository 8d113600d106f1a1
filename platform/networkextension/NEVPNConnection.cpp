/*
 * Keeps one connection per data root and configuration, and drives a tunnel's life through a
 * provider host. startVPNTunnel checks the stored record, moves the phase from idle to starting
 * under the mutex, and starts the host on the main queue; stopTunnel moves it to stopping. Host
 * events come back through the main queue tagged with the generation of the start that made them,
 * and the provider methods drop any whose generation is old. Only providerStopped returns the
 * phase to idle, and each status change is posted as NEVPNStatusDidChangeNotification.
 */
#include "networkextension/NEVPNConnection.h"

#include <map>
#include <utility>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NEProviderRegistry.h"

namespace {
// Every connection the system made, by data root and configuration, so
// separate stores never share a tunnel. Never torn down: at exit the extension
// processes see their socket close and stop themselves.
struct Registry {
    std::mutex mutex;
    // Keyed by data root first, so one root's connections sit together for others() to walk.
    std::map<std::pair<std::string, std::string>, std::shared_ptr<NEVPNConnection>> connections;
};

Registry& registry() {
    static auto& instance = *new Registry;
    return instance;
}
}  // namespace

std::shared_ptr<NEVPNConnection> NEVPNConnection::forConfiguration(const std::string& identifier) {
    auto root = Paths::dataRoot().string();
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    // operator[] inserts an empty slot on first lookup, which is then filled; later calls with the
    // same root and identifier return that same object.
    auto& connection = known.connections[{root, identifier}];
    if (!connection) connection = std::make_shared<NEVPNConnection>(identifier, root);
    return connection;
}

NEVPNConnection::NEVPNConnection(std::string identifier, std::string dataRoot)
    : identifier_(std::move(identifier)), dataRoot_(std::move(dataRoot)) {}

std::vector<std::shared_ptr<NEVPNConnection>> NEVPNConnection::others() const {
    std::vector<std::shared_ptr<NEVPNConnection>> result;
    auto& known = registry();
    std::lock_guard lock(known.mutex);
    // Starts at the smallest key of this root (empty identifier) and stops at the first key of
    // another root, skipping this connection itself.
    for (auto it = known.connections.lower_bound({dataRoot_, ""});
         it != known.connections.end() && it->first.first == dataRoot_; ++it)
        if (it->second.get() != this) result.push_back(it->second);
    return result;
}

NEVPNStatus NEVPNConnection::status() const {
    {
        std::lock_guard lock(mutex_);
        // A stored status other than disconnected wins. None or disconnected falls back to the
        // store, so a removed configuration reads invalid even after its tunnel ended.
        if (status_ && *status_ != NEVPNStatus::disconnected) return *status_;
    }
    return NEPreferencesStore::find(identifier_) ? NEVPNStatus::disconnected : NEVPNStatus::invalid;
}

std::optional<Date> NEVPNConnection::connectedDate() const {
    std::lock_guard lock(mutex_);
    return connectedDate_;
}

std::optional<NEVPNError> NEVPNConnection::lastDisconnectError() const {
    std::lock_guard lock(mutex_);
    return lastError_;
}

std::optional<NEVPNError> NEVPNConnection::startVPNTunnel(const PropertyDictionary& options) {
    // The record comes from the store, not from a manager, so unsaved edits do not affect the
    // start.
    auto record = NEPreferencesStore::find(identifier_);
    if (!record || !record->protocolConfiguration)
        return NEVPNError{NEVPNError::Code::configurationInvalid, "The VPN configuration is invalid."};
    if (!record->enabled)
        return NEVPNError{NEVPNError::Code::configurationDisabled, "The VPN configuration is disabled."};
    const auto& protocol = *record->protocolConfiguration;
    std::shared_ptr<NETunnelProviderHost> host;
    unsigned long long generation = 0;
    {
        std::lock_guard lock(mutex_);
        // A tunnel already starting or stopping is left alone and counts as success. The record
        // checks above run first, so a disabled configuration still fails while its tunnel runs.
        if (phase_ != Phase::idle) return std::nullopt;
        host = NEProviderRegistry::shared().makeHost(protocol.providerBundleIdentifier);
        if (!host) return NEVPNError{NEVPNError::Code::connectionFailed, "No provider for the VPN configuration."};
        // A preflight refusal returns before the phase changes, so the connection stays idle with
        // no host.
        if (auto refused = host->preflight(protocol)) return refused;
        phase_ = Phase::starting;
        host_ = host;
        // Each start takes a new generation; events of earlier hosts carry an older number and are
        // ignored.
        generation = ++generation_;
        lastError_.reset();
    }
    // Another tunnel's kill switch stays up for a tunnel that includes all
    // networks (its host takes it over) and goes for one that does not.
    for (const auto& other : others()) other->stopTunnel(false);
    if (!protocol.includeAllNetworks) KillSwitch::shared().release();
    auto self = shared_from_this();
    // The block holds a strong self until the host is started, while the event handlers hold only
    // a weak pointer.
    DispatchQueue::main().async([self, host, protocol, options, generation] {
        self->setStatus(NEVPNStatus::connecting);
        std::weak_ptr<NEVPNConnection> weak = self;
        // Each event reaches the connection on the main queue, unless the connection is gone.
        auto onMain = [weak, generation](auto handler) {
            return [weak, generation, handler](auto... values) {
                DispatchQueue::main().async([weak, generation, handler, values...] {
                    // Every event carries the generation captured at start, for the handler to
                    // compare with the current one.
                    if (auto connection = weak.lock()) handler(*connection, generation, values...);
                });
            };
        };
        // The handlers are given in the member order of Events: connected, stopped, reasserting,
        // disconnecting.
        host->start(protocol, options,
                    NETunnelProviderHost::Events{
                        onMain([](NEVPNConnection& c, unsigned long long g) { c.providerConnected(g); }),
                        onMain([](NEVPNConnection& c, unsigned long long g, std::optional<NEVPNError> error) {
                            c.providerStopped(g, error);
                        }),
                        onMain([](NEVPNConnection& c, unsigned long long g, bool reasserting) {
                            c.providerReasserting(g, reasserting);
                        }),
                        onMain([](NEVPNConnection& c, unsigned long long g) { c.providerDisconnecting(g); })});
    });
    return std::nullopt;
}

// A stop from the app passes true; stops caused by another tunnel's start pass false and leave the
// kill switch alone.
void NEVPNConnection::stopVPNTunnel() { stopTunnel(true); }

void NEVPNConnection::stopTunnel(bool liftsKillSwitch) {
    std::shared_ptr<NETunnelProviderHost> host;
    unsigned long long generation = 0;
    {
        std::lock_guard lock(mutex_);
        // Only a starting tunnel with a host is stopped; a second stop while stopping does
        // nothing.
        if (phase_ != Phase::starting || !host_) {
            // Nothing runs, yet a tunnel that ended on its own may have left
            // its kill switch up: asked to stop, the system lifts it.
            if (liftsKillSwitch && phase_ == Phase::idle) KillSwitch::shared().release();
            return;
        }
        phase_ = Phase::stopping;
        host = host_;
        // The generation is captured so the main-queue block can tell whether the tunnel ended in
        // between.
        generation = generation_;
    }
    auto self = shared_from_this();
    DispatchQueue::main().async([self, host, generation] {
        {
            std::lock_guard lock(self->mutex_);
            if (self->generation_ != generation || !self->host_) return;  // ended meanwhile
        }
        self->setStatus(NEVPNStatus::disconnecting);
        host->stop();
    });
}

void NEVPNConnection::configurationRemoved() {
    stopVPNTunnel();
    {
        std::lock_guard lock(mutex_);
        // After the stop request a running tunnel is stopping, and its stopped event announces the
        // change. Only an idle connection announces here, and status() then reads invalid.
        if (phase_ != Phase::idle) return;  // the end of the tunnel announces it
    }
    auto self = shared_from_this();
    DispatchQueue::main().async([self] { self->announceStatus(); });
}

void NEVPNConnection::configurationSaved(bool enabled, bool includesAllNetworks) {
    // An enabled configuration that includes all networks keeps the kill switch; a running
    // tunnel's switch is not touched either.
    if (enabled && includesAllNetworks) return;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::idle) return;
    }
    KillSwitch::shared().release();
}

void NEVPNConnection::providerConnected(unsigned long long generation) {
    {
        std::lock_guard lock(mutex_);
        // Ignored once stopping, so a late connect after a stop request does not show connected.
        if (generation != generation_ || phase_ != Phase::starting) return;
        connectedDate_ = Date::now();
    }
    setStatus(NEVPNStatus::connected);
}

void NEVPNConnection::providerReasserting(unsigned long long generation, bool reasserting) {
    {
        std::lock_guard lock(mutex_);
        // Requires a connected date, so reasserting before the first connect is dropped; false
        // restores connected.
        if (generation != generation_ || phase_ != Phase::starting || !connectedDate_) return;
    }
    setStatus(reasserting ? NEVPNStatus::reasserting : NEVPNStatus::connected);
}

void NEVPNConnection::providerDisconnecting(unsigned long long generation) {
    {
        std::lock_guard lock(mutex_);
        // Allowed while starting or stopping, but skipped when already disconnecting, so
        // stopTunnel's own status change is not posted again.
        if (generation != generation_ || phase_ == Phase::idle || status_ == NEVPNStatus::disconnecting) return;
    }
    setStatus(NEVPNStatus::disconnecting);
}

void NEVPNConnection::providerStopped(unsigned long long generation, std::optional<NEVPNError> error) {
    {
        std::lock_guard lock(mutex_);
        // A null host_ means this generation already stopped, so a repeated stopped event is
        // dropped.
        if (generation != generation_ || !host_) return;
        phase_ = Phase::idle;
        host_.reset();
        connectedDate_.reset();
        // A clean stop clears any earlier error, since the optional is assigned as is.
        lastError_ = error;
    }
    setStatus(NEVPNStatus::disconnected);
}

// The mutex is released before posting, because status() and the other getters lock it again.
void NEVPNConnection::setStatus(NEVPNStatus status) {
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    announceStatus();
}

void NEVPNConnection::announceStatus() {
    // shared_from_this requires the connection to be owned by a shared_ptr, which forConfiguration
    // ensures.
    NotificationCenter::defaultCenter().post(NEVPNStatusDidChangeNotification, shared_from_this());
}
