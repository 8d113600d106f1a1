#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "backend/BackendError.h"

struct RemoteConfigSettings {
    double minimumFetchInterval = 43200;  // seconds
    double fetchTimeout = 60;             // seconds
};

// What a realtime update reports: the keys whose values were fetched anew.
struct RemoteConfigUpdate {
    std::set<std::string> updatedKeys;
};

enum class RemoteConfigSource { remote, staticValue };

struct RemoteConfigValue {
    RemoteConfigSource source = RemoteConfigSource::staticValue;
    // The active text; none when the key has no active value.
    std::optional<std::string> stringValue;
};

class RemoteConfig;

// Returned by addOnConfigUpdateListener. Dropping it keeps the listener;
// only remove() ends it.
class ConfigUpdateListenerRegistration {
public:
    ConfigUpdateListenerRegistration(std::weak_ptr<RemoteConfig> config, unsigned long long id)
        : config_(std::move(config)), id_(id) {}
    void remove();

private:
    std::weak_ptr<RemoteConfig> config_;
    unsigned long long id_;
};

// Remote configuration: fetched values wait until activate() makes them the
// active ones that configValue() reads. Nothing reaches the network: the
// service's side is played by deliverUpdate() / deliverError(), which tests
// and the control socket call. Listeners and activation completions run on
// the global queue, as a background callback would. Safe from any thread.
class RemoteConfig : public std::enable_shared_from_this<RemoteConfig> {
public:
    using UpdateListener = std::function<void(std::optional<RemoteConfigUpdate>, std::optional<BackendError>)>;
    using ActivateCompletion = std::function<void(bool changed, std::optional<BackendError>)>;

    static std::shared_ptr<RemoteConfig> remoteConfig();
    static std::shared_ptr<RemoteConfig> make() { return std::shared_ptr<RemoteConfig>(new RemoteConfig()); }

    void setConfigSettings(RemoteConfigSettings settings);
    RemoteConfigSettings configSettings() const;

    std::shared_ptr<ConfigUpdateListenerRegistration> addOnConfigUpdateListener(UpdateListener listener);
    void activate(ActivateCompletion completion = {});
    RemoteConfigValue configValue(const std::string& key) const;

    // Service side: new values arrive; every listener hears their keys.
    void deliverUpdate(const std::map<std::string, std::string>& values);
    // Service side: the realtime connection fails; listeners get the error.
    void deliverError(BackendError error);
    // The next activate() fails with error and activates nothing.
    void failNextActivation(BackendError error);
    size_t listenerCount() const;
    // Back to a fresh state: no values, listeners or settings (tests).
    void resetForTesting();

private:
    friend class ConfigUpdateListenerRegistration;
    RemoteConfig() = default;
    void removeListener(unsigned long long id);
    void notify(std::optional<RemoteConfigUpdate> update, std::optional<BackendError> error);

    mutable std::mutex mutex_;
    RemoteConfigSettings settings_;
    std::map<std::string, std::string> active_;
    std::map<std::string, std::string> fetched_;
    std::map<unsigned long long, std::shared_ptr<UpdateListener>> listeners_;
    unsigned long long nextListenerId_ = 1;
    std::optional<BackendError> activationFailure_;
};
