/*
 * Drives NEVPNConnection through its statuses against a fake provider registered under testBundle.
 * Each test saves the fixture's manager, starts or stops the tunnel, and then calls the fake
 * host's report methods, draining the main queue with env.runUntilIdle between steps so that
 * queued status changes and notifications take effect. The fixture's observer appends the status
 * of every NEVPNStatusDidChangeNotification to seen on the main thread, so tests compare the exact
 * sequence that was notified. The cases cover a full start and stop, a connection shared between
 * managers, immediate start errors, default providers, a failing provider, duplicate starts, one
 * tunnel stopping another, and the reasserting and invalid statuses.
 */
#include <gtest/gtest.h>

#include <vector>

#include "FakeProviderHost.h"
#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "networkextension/NETunnelProviderManager.h"
#include "support/TestEnvironment.h"

namespace {

// Both the fixture's fake provider and the manager's protocol use this identifier, so a start
// reaches the fake only because the two match.
constexpr const char* testBundle = "test.provider";

class NEVPNConnectionTest : public CorvelTest {
protected:
    void SetUp() override {
        observer = NotificationCenter::defaultCenter().addObserver(
            NEVPNStatusDidChangeNotification, [this](const Notification& n) {
                // The status is read when the observer runs, so seen holds the status at delivery
                // time.
                auto connection = std::any_cast<std::shared_ptr<NEVPNConnection>>(n.object);
                EXPECT_TRUE(isMainThread());
                seen.push_back(connection->status());
            });
        // The manager is enabled but not yet saved; until save() is called its connection reports
        // invalid and a start is refused.
        manager = std::make_shared<NETunnelProviderManager>();
        auto protocol = std::make_shared<NETunnelProviderProtocol>();
        protocol->providerBundleIdentifier = testBundle;
        manager->setProtocolConfiguration(protocol);
        manager->setEnabled(true);
    }

    void save() {
        // Saved without a completion; draining the queue stores the record before a test goes on
        // to start the tunnel.
        manager->saveToPreferences();
        env.runUntilIdle();
    }

    // provider.last is the host made for the most recent start under testBundle.
    FakeProviderRegistration provider{testBundle};
    std::shared_ptr<NotificationCenter::Token> observer;
    std::vector<NEVPNStatus> seen;
    std::shared_ptr<NETunnelProviderManager> manager;
};

TEST_F(NEVPNConnectionTest, WalksTheStatusesOfOneTunnelAndNotifiesEachOnTheMainQueue) {
    EXPECT_EQ(manager->connection()->status(), NEVPNStatus::invalid);
    save();
    auto connection = manager->connection();
    EXPECT_EQ(connection->status(), NEVPNStatus::disconnected);

    ASSERT_FALSE(connection->startVPNTunnel({{"serverAddress", "1.2.3.4"}}));
    EXPECT_TRUE(seen.empty());  // nothing happens before the main queue runs
    env.runUntilIdle();
    ASSERT_TRUE(provider.last);
    EXPECT_EQ(provider.last->startedWith->providerBundleIdentifier, testBundle);
    EXPECT_EQ(provider.last->startOptions.at("serverAddress").asString(), "1.2.3.4");
    EXPECT_EQ(connection->status(), NEVPNStatus::connecting);
    EXPECT_FALSE(connection->connectedDate());

    // Moving the clock 3 s shows that connectedDate is taken when the provider reports connected,
    // not when the start was made.
    env.advance(3);
    provider.last->reportConnected();
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::connected);
    ASSERT_TRUE(connection->connectedDate());
    EXPECT_DOUBLE_EQ(connection->connectedDate()->secondsSince1970, Date::now().secondsSince1970);

    connection->stopVPNTunnel();
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::disconnecting);
    EXPECT_EQ(provider.last->stopCalls, 1);
    provider.last->reportStopped();
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::disconnected);
    EXPECT_FALSE(connection->connectedDate());
    // A stop the app asked for leaves no disconnect error.
    EXPECT_FALSE(connection->lastDisconnectError());

    EXPECT_EQ(seen, (std::vector<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::connected,
                                              NEVPNStatus::disconnecting, NEVPNStatus::disconnected}));
}

TEST_F(NEVPNConnectionTest, EveryManagerOfOneConfigurationSharesItsConnection) {
    save();
    std::shared_ptr<NETunnelProviderManager> loaded;
    // A manager loaded from the store is a separate object for the same saved record.
    NETunnelProviderManager::loadAllFromPreferences([&](auto managers, auto) { loaded = managers->front(); });
    env.runUntilIdle();
    ASSERT_TRUE(loaded);
    ASSERT_FALSE(manager->connection()->startVPNTunnel());
    env.runUntilIdle();
    // Both managers return the same connection object, so a start through one shows as connecting
    // through the other.
    EXPECT_EQ(loaded->connection(), manager->connection());
    EXPECT_EQ(loaded->connection()->status(), NEVPNStatus::connecting);
}

TEST_F(NEVPNConnectionTest, StartFailsAtOnceForConfigurationsTheSystemCannotRun) {
    // Each refusal below comes back from the call itself, before the queue runs.
    auto error = manager->connection()->startVPNTunnel();  // not saved
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NEVPNError::Code::configurationInvalid);

    manager->setEnabled(false);
    save();
    error = manager->connection()->startVPNTunnel();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NEVPNError::Code::configurationDisabled);

    manager->setEnabled(true);
    manager->protocolConfiguration()->providerBundleIdentifier = "nobody.provides.this";
    save();
    error = manager->connection()->startVPNTunnel();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, NEVPNError::Code::connectionFailed);

    // A provider that cannot run here (a privilege it lacks) says why, and is not started.
    manager->protocolConfiguration()->providerBundleIdentifier = testBundle;
    save();
    // The fake refuses with this error; the connection passes on its description.
    provider.refusal = NEVPNError{NEVPNError::Code::connectionFailed, "needs CAP_NET_ADMIN"};
    error = manager->connection()->startVPNTunnel();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "needs CAP_NET_ADMIN");
    env.runUntilIdle();
    // After a refused start the host has startedWith unset, and seen stays empty: no status was
    // notified.
    EXPECT_FALSE(provider.last->startedWith);
    EXPECT_TRUE(seen.empty());
}

// A package brings the host of its tunnel; a test's provider goes over it and
// brings it back when unregistered.
TEST_F(NEVPNConnectionTest, APackagesDefaultProviderRunsUnlessOneIsRegisteredOverIt) {
    auto packaged = std::make_shared<FakeProviderHost>();
    // The factory makes the package's host whenever no registration overrides the bundle.
    NEProviderRegistry::shared().setDefaultProvider("packaged.provider", [packaged] { return packaged; });
    EXPECT_EQ(NEProviderRegistry::shared().makeHost("packaged.provider"), packaged);
    {
        FakeProviderRegistration over{"packaged.provider"};
        // While over is in scope, its fake host replaces the packaged one; leaving the scope
        // restores the default.
        EXPECT_NE(NEProviderRegistry::shared().makeHost("packaged.provider"), packaged);
    }
    EXPECT_EQ(NEProviderRegistry::shared().makeHost("packaged.provider"), packaged);
}

TEST_F(NEVPNConnectionTest, AProviderThatGivesUpEndsTheTunnelWithItsReason) {
    save();
    auto connection = manager->connection();
    ASSERT_FALSE(connection->startVPNTunnel());
    env.runUntilIdle();
    // On its way down it says so, once.
    provider.last->reportDisconnecting();
    // A second report is ignored, so seen gets a single disconnecting.
    provider.last->reportDisconnecting();
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::disconnecting);
    // A provider error given with the stop becomes lastDisconnectError.
    provider.last->reportStopped(NEVPNError{NEVPNError::Code::providerFailed, "bad profile"});
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::disconnected);
    ASSERT_TRUE(connection->lastDisconnectError());
    EXPECT_EQ(connection->lastDisconnectError()->localizedDescription, "bad profile");
    // A stop after the end reaches no provider.
    connection->stopVPNTunnel();
    env.runUntilIdle();
    // The tunnel is already disconnected, so the stop is not forwarded and stopCalls stays 0.
    EXPECT_EQ(provider.last->stopCalls, 0);
    EXPECT_EQ(seen, (std::vector<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::disconnecting,
                                              NEVPNStatus::disconnected}));
}

TEST_F(NEVPNConnectionTest, ASecondStartWhileRunningLeavesTheTunnelAlone) {
    save();
    auto connection = manager->connection();
    ASSERT_FALSE(connection->startVPNTunnel());
    env.runUntilIdle();
    auto first = provider.last;
    ASSERT_FALSE(connection->startVPNTunnel());
    env.runUntilIdle();
    // The second start makes no new host and notifies nothing, so seen keeps only the first
    // connecting.
    EXPECT_EQ(provider.last, first);
    EXPECT_EQ(seen.size(), 1u);
}

// As on the phone, starting one VPN stops another that runs.
TEST_F(NEVPNConnectionTest, StartingOneTunnelStopsTheOtherThatRuns) {
    // Registered before other is saved, so other's start finds a host.
    FakeProviderRegistration otherProvider{"other.provider"};
    save();
    auto other = std::make_shared<NETunnelProviderManager>();
    auto protocol = std::make_shared<NETunnelProviderProtocol>();
    protocol->providerBundleIdentifier = "other.provider";
    other->setProtocolConfiguration(protocol);
    other->setEnabled(true);
    other->saveToPreferences();
    env.runUntilIdle();

    ASSERT_FALSE(manager->connection()->startVPNTunnel());
    env.runUntilIdle();
    provider.last->reportConnected();
    env.runUntilIdle();
    ASSERT_FALSE(other->connection()->startVPNTunnel());
    env.runUntilIdle();
    // The running tunnel's provider is asked to stop once, while the new tunnel starts connecting
    // at the same time.
    EXPECT_EQ(provider.last->stopCalls, 1);
    EXPECT_EQ(manager->connection()->status(), NEVPNStatus::disconnecting);
    EXPECT_EQ(other->connection()->status(), NEVPNStatus::connecting);
    provider.last->reportStopped();
    env.runUntilIdle();
    EXPECT_EQ(manager->connection()->status(), NEVPNStatus::disconnected);
    // Finishing the first tunnel's stop sends no stop to the tunnel that replaced it.
    EXPECT_EQ(otherProvider.last->stopCalls, 0);
}

// The two statuses a tunnel reaches only through the system: reasserting while
// a connected tunnel re-establishes itself, invalid once its configuration is gone.
TEST_F(NEVPNConnectionTest, ReassertsAndTurnsInvalidWhenItsConfigurationGoes) {
    save();
    auto connection = manager->connection();
    ASSERT_FALSE(connection->startVPNTunnel());
    env.runUntilIdle();
    provider.last->reportReasserting(true);  // not before it is connected
    env.runUntilIdle();
    provider.last->reportConnected();
    env.runUntilIdle();
    provider.last->reportReasserting(true);
    env.runUntilIdle();
    EXPECT_EQ(connection->status(), NEVPNStatus::reasserting);
    // Reasserting keeps the connected date from the first connection.
    EXPECT_TRUE(connection->connectedDate());
    provider.last->reportReasserting(false);
    env.runUntilIdle();

    manager->removeFromPreferences();
    env.runUntilIdle();
    // Removing the configuration of a running tunnel stops its provider once; when the stop
    // finishes, the status ends at invalid instead of disconnected.
    EXPECT_EQ(provider.last->stopCalls, 1);
    provider.last->reportStopped();
    env.runUntilIdle();
    EXPECT_EQ(seen, (std::vector<NEVPNStatus>{NEVPNStatus::connecting, NEVPNStatus::connected,
                                              NEVPNStatus::reasserting, NEVPNStatus::connected,
                                              NEVPNStatus::disconnecting, NEVPNStatus::invalid}));

    // A configuration removed while idle says so at once.
    seen.clear();
    auto idle = std::make_shared<NETunnelProviderManager>();
    // A copy of the protocol under a new manager, saved but never started.
    idle->setProtocolConfiguration(std::make_shared<NETunnelProviderProtocol>(*manager->protocolConfiguration()));
    idle->saveToPreferences();
    env.runUntilIdle();
    idle->removeFromPreferences();
    env.runUntilIdle();
    // Removing a configuration that is not running notifies invalid straight away, with no
    // disconnecting step.
    EXPECT_EQ(seen, std::vector<NEVPNStatus>{NEVPNStatus::invalid});
}

}  // namespace
