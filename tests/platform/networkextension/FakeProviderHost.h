#pragma once

#include <memory>
#include <optional>
#include <string>

#include "networkextension/NEProviderRegistry.h"

// A provider the test drives by hand: it records what the system asked and
// reports only when told to.
class FakeProviderHost final : public NETunnelProviderHost {
public:
    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override {
        startedWith = protocol;
        startOptions = options;
        events_ = std::move(events);
    }
    void stop() override { ++stopCalls; }

    void reportConnected() { events_.connected(); }
    void reportStopped(std::optional<NEVPNError> error = std::nullopt) { events_.stopped(std::move(error)); }
    void reportReasserting(bool reasserting) { events_.reasserting(reasserting); }

    std::optional<NETunnelProviderProtocol> startedWith;
    PropertyDictionary startOptions;
    int stopCalls = 0;

private:
    Events events_;
};

// Registers a fresh FakeProviderHost for bundleIdentifier while it lives.
class FakeProviderRegistration {
public:
    explicit FakeProviderRegistration(std::string bundleIdentifier) : bundleIdentifier_(std::move(bundleIdentifier)) {
        NEProviderRegistry::shared().registerProvider(bundleIdentifier_, [this] {
            last = std::make_shared<FakeProviderHost>();
            return last;
        });
    }
    ~FakeProviderRegistration() { NEProviderRegistry::shared().unregisterProvider(bundleIdentifier_); }

    std::shared_ptr<FakeProviderHost> last;

private:
    std::string bundleIdentifier_;
};
