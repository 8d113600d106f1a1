/*
 * Checks that tunnel configurations saved through NETunnelProviderManager stay in the preferences
 * store and come back as new objects on a later load. Each helper starts an asynchronous call,
 * drains the queue with env.runUntilIdle, and only then reads what the completion recorded,
 * because completions run after the call has returned. The cases cover fields surviving a round
 * trip, a re-save replacing its record, refusals for a configuration with no protocol or one whose
 * record was removed, and a damaged store file being moved aside.
 */
#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NETunnelProviderManager.h"
#include "support/TestEnvironment.h"

namespace {

class NETunnelProviderManagerTest : public CorvelTest {
protected:
    // Loads as a freshly started app would, running the completion.
    NETunnelProviderManager::Managers loadAll() {
        std::optional<NETunnelProviderManager::Managers> result;
        NETunnelProviderManager::loadAllFromPreferences([&](auto managers, auto error) {
            EXPECT_FALSE(error.has_value());
            result = managers;
        });
        env.runUntilIdle();
        // If the completion never ran, this expectation fails and an empty list is returned, so
        // the caller's own checks still run rather than the test crashing.
        EXPECT_TRUE(result.has_value());
        return result.value_or(NETunnelProviderManager::Managers{});
    }

    // Returns no value on success, so ASSERT_FALSE(save(...)) means the record was stored; called
    // tells a completion that reported no error apart from one that never ran, since outcome is
    // empty in both cases.
    std::optional<NEVPNError> save(NETunnelProviderManager& manager) {
        std::optional<NEVPNError> outcome;
        bool called = false;
        manager.saveToPreferences([&](auto error) {
            called = true;
            outcome = error;
        });
        env.runUntilIdle();
        EXPECT_TRUE(called);
        return outcome;
    }

    // Sets every protocol field to a distinct value so that a later load can check each one
    // survived; only the bundle identifier differs between managers.
    static std::shared_ptr<NETunnelProviderManager> makeManager(const std::string& bundle) {
        auto manager = std::make_shared<NETunnelProviderManager>();
        auto protocol = std::make_shared<NETunnelProviderProtocol>();
        protocol->providerBundleIdentifier = bundle;
        protocol->serverAddress = "vpn.example.net";
        protocol->username = "alice";
        protocol->passwordReference = Data{1, 2, 3};
        protocol->providerConfiguration = {{"configuration", "remote vpn.example.net"}, {"shouldDebug", true}};
        protocol->includeAllNetworks = true;
        manager->setProtocolConfiguration(protocol);
        manager->setLocalizedDescription("Corvel-VPN");
        manager->setEnabled(true);
        return manager;
    }
};

TEST_F(NETunnelProviderManagerTest, SavedConfigurationsOutliveTheAppThatSavedThem) {
    // The store starts empty for each test.
    EXPECT_TRUE(loadAll().empty());
    auto first = makeManager("one.bundle");
    auto second = makeManager("two.bundle");
    second->setEnabled(false);
    second->setOnDemandEnabled(true);
    ASSERT_FALSE(save(*first));
    ASSERT_FALSE(save(*second));

    // New objects read the store, as after an app restart.
    auto loaded = loadAll();
    ASSERT_EQ(loaded.size(), 2u);
    // The loaded records are expected in save order, and the identifier ties a loaded copy to its
    // record; that is why saving loaded[0] below replaces a record instead of adding a third.
    EXPECT_EQ(loaded[0]->identifier(), first->identifier());
    EXPECT_EQ(loaded[0]->localizedDescription(), "Corvel-VPN");
    EXPECT_TRUE(loaded[0]->isEnabled());
    const auto& protocol = *loaded[0]->protocolConfiguration();
    EXPECT_EQ(protocol.providerBundleIdentifier, "one.bundle");
    EXPECT_EQ(protocol.serverAddress, "vpn.example.net");
    EXPECT_EQ(protocol.username, "alice");
    EXPECT_EQ(protocol.passwordReference, (Data{1, 2, 3}));
    EXPECT_EQ(protocol.providerConfiguration.at("configuration").asString(), "remote vpn.example.net");
    EXPECT_TRUE(protocol.includeAllNetworks);
    EXPECT_FALSE(loaded[1]->isEnabled());
    EXPECT_TRUE(loaded[1]->isOnDemandEnabled());

    // Editing a loaded copy and saving replaces the record instead of adding one.
    loaded[0]->protocolConfiguration()->includeAllNetworks = false;
    ASSERT_FALSE(save(*loaded[0]));
    auto again = loadAll();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FALSE(again[0]->protocolConfiguration()->includeAllNetworks);
}

TEST_F(NETunnelProviderManagerTest, CompletionsRunOnTheMainQueueAfterTheCall) {
    bool called = false;
    NETunnelProviderManager::loadAllFromPreferences([&](auto, auto) {
        EXPECT_TRUE(isMainThread());
        called = true;
    });
    // The completion is queued, not run inside the call, so it cannot have run yet.
    EXPECT_FALSE(called);
    env.runUntilIdle();
    EXPECT_TRUE(called);
}

TEST_F(NETunnelProviderManagerTest, RefusesConfigurationsItCannotKeep) {
    NETunnelProviderManager withoutProtocol;
    // A manager with no protocol configuration is refused outright.
    auto error = save(withoutProtocol);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NEVPNError::Code::configurationInvalid);

    auto manager = makeManager("one.bundle");
    ASSERT_FALSE(save(*manager));
    // stale is a second object for the same record; removing the record through manager leaves
    // stale pointing at nothing.
    auto stale = loadAll().front();
    manager->removeFromPreferences();
    // removeFromPreferences is given no completion here, so the queue is drained before loading
    // again.
    env.runUntilIdle();
    EXPECT_TRUE(loadAll().empty());
    error = save(*stale);
    ASSERT_TRUE(error);
    // Saving a copy whose record is gone reports configurationStale and does not recreate the
    // record.
    EXPECT_EQ(error->code, NEVPNError::Code::configurationStale);
}

TEST_F(NETunnelProviderManagerTest, DamagedPreferencesLoadAsNoneAndAreMovedAside) {
    // writeFileAtomically needs the folder to exist.
    std::filesystem::create_directories(NEPreferencesStore::file().parent_path());
    Paths::writeFileAtomically(NEPreferencesStore::file(), "{not json");
    EXPECT_TRUE(loadAll().empty());
    // The unreadable file is renamed with a ".corrupt-1" suffix and the load returns no managers
    // instead of an error.
    EXPECT_TRUE(std::filesystem::exists(NEPreferencesStore::file().string() + ".corrupt-1"));
}

}  // namespace
