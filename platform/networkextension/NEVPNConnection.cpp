#include "networkextension/NEVPNConnection.h"

#include <map>
#include <utility>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NEProviderRegistry.h"

namespace {
// Every connection the system made, by data root and configuration, so
// separate stores never share a tunnel. Never torn down: at exit the extension
// processes see their socket close and stop themselves.
struct Registry {
    std::mutex mutex;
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
    for (auto it = known.connections.lower_bound({dataRoot_, ""});
         it != known.connections.end() && it->first.first == dataRoot_; ++it)
        if (it->second.get() != this) result.push_back(it->second);
    return result;
}

NEVPNStatus NEVPNConnection::status() const {
    {
        std::lock_guard lock(mutex_);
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
    auto record = NEPreferencesStore::find(identifier_);
    if (!record || !record->protocolConfiguration)
        return NEVPNError{NEVPNError::Code::configurationInvalid, "The VPN configuration is invalid."};
    if (!record->enabled)
        return NEVPNError{NEVPNError::Code::configurationDisabled, "The VPN configuration is disabled."};
    std::shared_ptr<NETunnelProviderHost> host;
    unsigned long long generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::idle) return std::nullopt;
        host = NEProviderRegistry::shared().makeHost(record->protocolConfiguration->providerBundleIdentifier);
        if (!host) return NEVPNError{NEVPNError::Code::connectionFailed, "No provider for the VPN configuration."};
        phase_ = Phase::starting;
        host_ = host;
        generation = ++generation_;
        lastError_.reset();
    }
    for (const auto& other : others()) other->stopVPNTunnel();
    auto self = shared_from_this();
    auto protocol = *record->protocolConfiguration;
    DispatchQueue::main().async([self, host, protocol, options, generation] {
        self->setStatus(NEVPNStatus::connecting);
        std::weak_ptr<NEVPNConnection> weak = self;
        host->start(protocol, options,
                    NETunnelProviderHost::Events{[weak, generation] {
                                                     DispatchQueue::main().async([weak, generation] {
                                                         if (auto connection = weak.lock())
                                                             connection->providerConnected(generation);
                                                     });
                                                 },
                                                 [weak, generation](std::optional<NEVPNError> error) {
                                                     DispatchQueue::main().async([weak, generation, error] {
                                                         if (auto connection = weak.lock())
                                                             connection->providerStopped(generation, error);
                                                     });
                                                 },
                                                 [weak, generation](bool reasserting) {
                                                     DispatchQueue::main().async([weak, generation, reasserting] {
                                                         if (auto connection = weak.lock())
                                                             connection->providerReasserting(generation, reasserting);
                                                     });
                                                 }});
    });
    return std::nullopt;
}

void NEVPNConnection::stopVPNTunnel() {
    std::shared_ptr<NETunnelProviderHost> host;
    unsigned long long generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (phase_ != Phase::starting || !host_) return;
        phase_ = Phase::stopping;
        host = host_;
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
        if (phase_ != Phase::idle) return;  // the end of the tunnel announces it
    }
    auto self = shared_from_this();
    DispatchQueue::main().async([self] { self->announceStatus(); });
}

void NEVPNConnection::providerConnected(unsigned long long generation) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || phase_ != Phase::starting) return;
        connectedDate_ = Date::now();
    }
    setStatus(NEVPNStatus::connected);
}

void NEVPNConnection::providerReasserting(unsigned long long generation, bool reasserting) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || phase_ != Phase::starting || !connectedDate_) return;
    }
    setStatus(reasserting ? NEVPNStatus::reasserting : NEVPNStatus::connected);
}

void NEVPNConnection::providerStopped(unsigned long long generation, std::optional<NEVPNError> error) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_ || !host_) return;
        phase_ = Phase::idle;
        host_.reset();
        connectedDate_.reset();
        lastError_ = error;
    }
    setStatus(NEVPNStatus::disconnected);
}

void NEVPNConnection::setStatus(NEVPNStatus status) {
    {
        std::lock_guard lock(mutex_);
        status_ = status;
    }
    announceStatus();
}

void NEVPNConnection::announceStatus() {
    NotificationCenter::defaultCenter().post(NEVPNStatusDidChangeNotification, shared_from_this());
}
