/*
 * Keeps a fetched and an active key-value map, plus a table of update listeners, under one mutex.
 * deliverUpdate merges into the fetched map and notifies; activate copies fetched over active
 * unless a failure was armed; configValue reads only the active map. Callbacks are posted to the
 * global queue after the lock is released.
 */
#include "backend/RemoteConfig.h"

#include <utility>
#include <vector>

#include "foundation/DispatchQueue.h"

void ConfigUpdateListenerRegistration::remove() {
    // Held weakly: removing after the config is gone does nothing.
    if (auto config = config_.lock()) config->removeListener(id_);
}

std::shared_ptr<RemoteConfig> RemoteConfig::remoteConfig() {
    static const std::shared_ptr<RemoteConfig> shared = make();
    return shared;
}

void RemoteConfig::setConfigSettings(RemoteConfigSettings settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

RemoteConfigSettings RemoteConfig::configSettings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

std::shared_ptr<ConfigUpdateListenerRegistration> RemoteConfig::addOnConfigUpdateListener(UpdateListener listener) {
    std::lock_guard lock(mutex_);
    // Ids only grow, so a removed listener's id is not handed to a later one.
    auto id = nextListenerId_++;
    // Held through a shared_ptr so notify can copy the callback out and still run it if it is
    // removed meanwhile.
    listeners_[id] = std::make_shared<UpdateListener>(std::move(listener));
    return std::make_shared<ConfigUpdateListenerRegistration>(weak_from_this(), id);
}

void RemoteConfig::removeListener(unsigned long long id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
}

size_t RemoteConfig::listenerCount() const {
    std::lock_guard lock(mutex_);
    return listeners_.size();
}

void RemoteConfig::activate(ActivateCompletion completion) {
    bool changed = false;
    std::optional<BackendError> error;
    {
        std::lock_guard lock(mutex_);
        if (activationFailure_) {
            // The armed failure is used once; the next activate works normally, and the fetched
            // values stay pending until then.
            error = std::exchange(activationFailure_, std::nullopt);
        } else {
            // True only when some key or value differs, e.g. fetched {a:1} over active {a:1} gives
            // false.
            changed = fetched_ != active_;
            active_ = fetched_;
        }
    }
    if (completion) DispatchQueue::global().async([completion, changed, error] { completion(changed, error); });
}

RemoteConfigValue RemoteConfig::configValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = active_.find(key);
    // An unknown key gives the default: source staticValue and no string.
    if (it == active_.end()) return {};
    return {RemoteConfigSource::remote, it->second};
}

void RemoteConfig::deliverUpdate(const std::map<std::string, std::string>& values) {
    RemoteConfigUpdate update;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [key, value] : values) {
            // Merges: keys missing from values keep their earlier fetched value, and updatedKeys
            // lists only the delivered keys.
            fetched_[key] = value;
            update.updatedKeys.insert(key);
        }
    }
    notify(std::move(update), std::nullopt);
}

void RemoteConfig::deliverError(BackendError error) { notify(std::nullopt, std::move(error)); }

void RemoteConfig::failNextActivation(BackendError error) {
    std::lock_guard lock(mutex_);
    activationFailure_ = std::move(error);
}

void RemoteConfig::notify(std::optional<RemoteConfigUpdate> update, std::optional<BackendError> error) {
    std::vector<std::shared_ptr<UpdateListener>> listeners;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock so listeners may add or remove listeners without deadlocking.
        for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    for (auto& listener : listeners)
        DispatchQueue::global().async([listener, update, error] { (*listener)(update, error); });
}

void RemoteConfig::resetForTesting() {
    std::lock_guard lock(mutex_);
    settings_ = {};
    active_.clear();
    fetched_.clear();
    listeners_.clear();
    activationFailure_.reset();
}
