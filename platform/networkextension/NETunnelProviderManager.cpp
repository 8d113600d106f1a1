/*
 * Keeps an app-side copy of one tunnel configuration and moves it to and from NEPreferencesStore,
 * which reads and writes synchronously on the calling thread. Each outcome reaches the completion
 * later on the main queue. The saved_ flag records whether the identifier is known to the store,
 * so a record that has gone missing counts as stale rather than as never saved. A successful save
 * or remove is passed on to the shared NEVPNConnection of the identifier, which handles the kill
 * switch and any running tunnel.
 */
#include "networkextension/NETunnelProviderManager.h"

#include "foundation/DispatchQueue.h"
#include "foundation/UUID.h"
#include "networkextension/NEPreferencesStore.h"

namespace {
// An empty completion is skipped; otherwise the error is copied into the block and the completion
// runs later on the main queue.
void deliver(const NETunnelProviderManager::Completion& completion, std::optional<NEVPNError> error) {
    if (!completion) return;
    DispatchQueue::main().async([completion, error] { completion(error); });
}

NEVPNError readWriteFailed() {
    return NEVPNError{NEVPNError::Code::configurationReadWriteFailed,
                      "The VPN preferences could not be read or written."};
}

// The protocol is copied into a fresh shared object, so later edits on the manager never touch the
// record; a record without a protocol leaves the manager with none.
void fill(NETunnelProviderManager& manager, const NEPreferencesStore::Record& record) {
    manager.setLocalizedDescription(record.localizedDescription);
    manager.setEnabled(record.enabled);
    manager.setOnDemandEnabled(record.onDemandEnabled);
    manager.setProtocolConfiguration(record.protocolConfiguration
                                         ? std::make_shared<NETunnelProviderProtocol>(*record.protocolConfiguration)
                                         : nullptr);
}
}  // namespace

// Each new manager gets a fresh UUID; loaded managers overwrite it with the stored identifier.
NETunnelProviderManager::NETunnelProviderManager() : identifier_(UUID::make()) {}

void NETunnelProviderManager::loadAllFromPreferences(LoadAllCompletion completion) {
    // A failed load yields no list and a read/write error; an empty store yields an empty list and
    // no error.
    auto records = NEPreferencesStore::loadAll();
    std::optional<Managers> managers;
    std::optional<NEVPNError> error;
    if (records) {
        managers.emplace();
        for (const auto& record : *records) {
            auto manager = std::make_shared<NETunnelProviderManager>();
            // Loaded managers take the stored identifier and count as saved, so a later load or
            // save after their record vanished reports configurationStale.
            manager->identifier_ = record.identifier;
            manager->saved_ = true;
            fill(*manager, record);
            managers->push_back(std::move(manager));
        }
    } else {
        error = readWriteFailed();
    }
    if (!completion) return;
    DispatchQueue::main().async([completion, managers, error] { completion(managers, error); });
}

void NETunnelProviderManager::loadFromPreferences(Completion completion) {
    auto record = NEPreferencesStore::find(identifier_);
    // No record means stale for a manager once saved; for one never saved there is nothing to
    // load, which counts as success and leaves its fields as they are.
    if (!record) {
        deliver(completion, saved_ ? std::optional(NEVPNError{NEVPNError::Code::configurationStale,
                                                              "The VPN configuration was removed."})
                                   : std::nullopt);
        return;
    }
    fill(*this, *record);
    saved_ = true;
    deliver(completion, std::nullopt);
}

void NETunnelProviderManager::saveToPreferences(Completion completion) {
    // The protocol check runs first, so a manager without one fails as configurationInvalid before
    // the store is touched.
    if (!protocol_) {
        deliver(completion,
                NEVPNError{NEVPNError::Code::configurationInvalid, "The VPN configuration has no protocol."});
        return;
    }
    // A manager once saved whose record is gone is not written back, so the save does not
    // re-create a removed configuration.
    if (saved_ && !NEPreferencesStore::find(identifier_)) {
        deliver(completion, NEVPNError{NEVPNError::Code::configurationStale, "The VPN configuration was removed."});
        return;
    }
    // Aggregate initialisation is positional: identifier, description, enabled, on-demand, then a
    // copy of the protocol.
    NEPreferencesStore::Record record{identifier_, localizedDescription_, enabled_, onDemandEnabled_, *protocol_};
    if (!NEPreferencesStore::save(record)) {
        deliver(completion, readWriteFailed());
        return;
    }
    saved_ = true;
    // The connection hears of the save only after a successful write; it may then release a kill
    // switch left up, unless the configuration stays enabled and includes all networks.
    connection()->configurationSaved(enabled_, protocol_->includeAllNetworks);
    deliver(completion, std::nullopt);
}

void NETunnelProviderManager::removeFromPreferences(Completion completion) {
    // A refusal from the store is reported as not saved. On success the connection stops its
    // tunnel and announces its status, which now reads invalid.
    if (!NEPreferencesStore::remove(identifier_)) {
        deliver(completion, NEVPNError{NEVPNError::Code::configurationInvalid, "The VPN configuration is not saved."});
        return;
    }
    connection()->configurationRemoved();
    deliver(completion, std::nullopt);
}

// Every manager with this identifier gets the same connection object for the current data root.
std::shared_ptr<NEVPNConnection> NETunnelProviderManager::connection() const {
    return NEVPNConnection::forConfiguration(identifier_);
}
