#pragma once

#include <memory>
#include <optional>
#include <string>

#include "networkextension/NEProviderRegistry.h"

// A provider the test drives by hand: it records what the system asked and
// reports only when told to; an automatic one connects as soon as it starts
// and stops as soon as it is asked.
class FakeProviderHost final : public NETunnelProviderHost {
public:
    explicit FakeProviderHost(bool automatic = false, std::optional<NEVPNError> refusal = std::nullopt)
        : automatic_(automatic), refusal_(std::move(refusal)) {}

    std::optional<NEVPNError> preflight(const NETunnelProviderProtocol&) override { return refusal_; }

    void start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options, Events events) override {
        startedWith = protocol;
        startOptions = options;
        events_ = std::move(events);
        if (automatic_) reportConnected();
    }
    void stop() override {
        ++stopCalls;
        if (automatic_) reportStopped();
    }

    void reportConnected() { events_.connected(); }
    void reportStopped(std::optional<NEVPNError> error = std::nullopt) { events_.stopped(std::move(error)); }
    void reportReasserting(bool reasserting) { events_.reasserting(reasserting); }
    void reportDisconnecting() { events_.disconnecting(); }

    std::optional<NETunnelProviderProtocol> startedWith;
    PropertyDictionary startOptions;
    int stopCalls = 0;

private:
    bool automatic_;
    std::optional<NEVPNError> refusal_;
    Events events_;
};

// Registers a fresh FakeProviderHost for bundleIdentifier while it lives;
// with a refusal set, the hosts it makes cannot run.
class FakeProviderRegistration {
public:
    explicit FakeProviderRegistration(std::string bundleIdentifier, bool automatic = false)
        : bundleIdentifier_(std::move(bundleIdentifier)) {
        NEProviderRegistry::shared().registerProvider(bundleIdentifier_, [this, automatic] {
            last = std::make_shared<FakeProviderHost>(automatic, refusal);
            return last;
        });
    }
    ~FakeProviderRegistration() { NEProviderRegistry::shared().unregisterProvider(bundleIdentifier_); }

    std::shared_ptr<FakeProviderHost> last;
    std::optional<NEVPNError> refusal;

private:
    std::string bundleIdentifier_;
};
