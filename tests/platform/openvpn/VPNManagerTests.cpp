/*
 * Tests VPNManager's install-and-connect and disconnect against a simulated tunnel, a preferences
 * store and a virtual clock that env.advance and env.runUntilIdle drive. The fixture keeps every
 * posted status change and failure description through NotificationCenter observers, so a test can
 * check both the tunnel's state and what was announced. Its helpers installAndConnect and managers
 * each run the event loop until idle before returning what their completion delivered. The cases
 * cover a first install, reinstalling over a running tunnel with its restart delay, cancelling
 * that delay, switching off every configuration, a failed install, and where the debug log may
 * resolve.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/TunnelSimulation.h"
#include "openvpn/VPNManager.h"
#include "openvpn/VPNNotification.h"
#include "platform/networkextension/FakeProviderHost.h"
#include "support/TestEnvironment.h"

namespace {
using namespace OpenVPN;
// App group the configuration is built with; the last test also reads the group's container and
// shared defaults through it.
constexpr const char* sharedGroup = "group.com.zuraruvov.team";

class VPNManagerTest : public CorvelTest {
protected:
    void SetUp() override {
        // A connect takes one simulated second, which is why the tests advance 1.0 to see a tunnel
        // go from connecting to connected.
        TunnelSimulation::setConnectDelay(1.0);
        statusObserver = NotificationCenter::defaultCenter().addObserver(
            VPNNotification::didChangeStatus, [this](const Notification& n) {
                // Both at and std::any_cast throw if the key is missing or holds another type, so
                // a malformed notification fails the test instead of being skipped.
                statuses.push_back(std::any_cast<VPNStatus>(n.userInfo.at(VPNNotification::statusKey)));
            });
        failObserver =
            NotificationCenter::defaultCenter().addObserver(VPNNotification::didFail, [this](const Notification& n) {
                failures.push_back(
                    std::any_cast<NEVPNError>(n.userInfo.at(VPNNotification::errorKey)).localizedDescription);
            });
    }
    void TearDown() override {
        // Leave no tunnel behind for the next case.
        vpn.disconnect();
        // Running until idle lets the queued disconnect work finish before the next case sets up.
        env.runUntilIdle();
    }

    // Built afresh on each call, so every install sends the same values; the parsed remote host
    // becomes the protocol's serverAddress, de1.example.net.
    static ProviderConfiguration configuration() {
        auto parsed = ConfigurationParser::parsed("client\nremote de1.example.net 443\n");
        ProviderConfiguration result("Corvel-VPN", sharedGroup, *parsed.configuration);
        result.shouldDebug = true;
        result.debugLogPath = "file://" + (Paths::documents() / "logsCorvelPellik.txt").string();
        result.username = "user-1";
        return result;
    }

    // Returns the completion's error, so nullopt means success and callers write ASSERT_FALSE. The
    // EXPECT inside holds the completion to either a manager or an error, never both or neither.
    // killSwitch reaches the saved protocol as includeAllNetworks.
    std::optional<NEVPNError> installAndConnect(bool killSwitch = false) {
        ConnectionOptions extra;
        extra.killSwitch = killSwitch;
        extra.passwordReference = Data{7};
        bool called = false;
        std::optional<NEVPNError> outcome;
        vpn.installAndConnect(VPNManager::tunnelBundleIdentifier, configuration(), extra, 5.0,
                              [&](auto installed, auto error) {
                                  called = true;
                                  outcome = error;
                                  EXPECT_EQ(installed == nullptr, error.has_value());
                                  if (installed) installedIdentifier = installed->identifier();
                              });
        env.runUntilIdle();
        EXPECT_TRUE(called);
        return outcome;
    }

    // If the load hands back no list, result stays empty; the callback's second argument is
    // ignored.
    NETunnelProviderManager::Managers managers() {
        NETunnelProviderManager::Managers result;
        NETunnelProviderManager::loadAllFromPreferences([&](auto list, auto) { result = list.value_or(result); });
        env.runUntilIdle();
        return result;
    }

    // Reads the first saved configuration, so it stands for the OpenVPN tunnel only while that is
    // the sole one; at(0) throws when nothing is saved.
    NEVPNStatus tunnelStatus() { return managers().at(0)->connection()->status(); }

    TunnelSimulation::Registration simulation;
    VPNManager vpn;
    std::string installedIdentifier;
    std::shared_ptr<NotificationCenter::Token> statusObserver, failObserver;
    std::vector<VPNStatus> statuses;
    std::vector<std::string> failures;
};

TEST_F(VPNManagerTest, InstallsTheConfigurationAndConnectsItsTunnel) {
    // Kill switch on here, which is why includeAllNetworks is expected true below.
    ASSERT_FALSE(installAndConnect(true));

    auto installed = managers();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_EQ(installed[0]->identifier(), installedIdentifier);
    EXPECT_EQ(installed[0]->localizedDescription(), "Corvel-VPN");
    EXPECT_TRUE(installed[0]->isEnabled());
    EXPECT_FALSE(installed[0]->isOnDemandEnabled());
    const auto& protocol = *installed[0]->protocolConfiguration();
    EXPECT_EQ(protocol.providerBundleIdentifier, VPNManager::tunnelBundleIdentifier);
    EXPECT_EQ(protocol.serverAddress, "de1.example.net");
    EXPECT_TRUE(protocol.includeAllNetworks);
    EXPECT_EQ(protocol.passwordReference, Data{7});
    EXPECT_EQ(protocol.username, "user-1");

    // Still connecting before the clock moves, because of the one-second connect delay.
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::connecting);
    env.advance(1.0);
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::connected);
    // Exactly these two statuses: the install posted no others.
    EXPECT_EQ(statuses, (std::vector<VPNStatus>{VPNStatus::connecting, VPNStatus::connected}));

    // The tunnel recorded its debug log inside the app group.
    auto log = configuration().urlForDebugLog();
    ASSERT_TRUE(log);
    // weakly_canonical resolves the expected path the same way, so a link or dot segment in the
    // container path does not break the comparison.
    EXPECT_EQ(*log, std::filesystem::weakly_canonical(Paths::appGroup() / "logsCorvelPellik.txt"));
    std::ifstream in(*log);
    std::string contents((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(contents.find("Connected"), std::string::npos);

    // Installing again updates the one configuration (and restarts its tunnel).
    bool completed = false;
    // Default options this time, so the kill switch is off and includeAllNetworks must read false
    // afterwards; advancing the 5.0 delay lets the restart complete.
    vpn.installAndConnect(VPNManager::tunnelBundleIdentifier, configuration(), {}, 5.0, [&](auto, auto error) {
        EXPECT_FALSE(error);
        completed = true;
    });
    env.advance(5.0);
    EXPECT_TRUE(completed);
    installed = managers();
    ASSERT_EQ(installed.size(), 1u);
    EXPECT_FALSE(installed[0]->protocolConfiguration()->includeAllNetworks);
}

// The tunnel's log swapped for a FIFO once held the main loop at the next
// connect, and for a link had tunnel lines appended to a file elsewhere.
TEST_F(VPNManagerTest, ALogSwappedForAFifoOrALinkHoldsNothingUpAndTakesNoLine) {
    const auto log = Paths::appGroup() / "logsCorvelPellik.txt";
    // Lies beside the test root, outside the app group, so a line appended through the link would
    // land in it.
    const auto outside = env.root().parent_path() / (env.root().filename().string() + "-outside.txt");
    // Known contents, checked unchanged at the end.
    std::ofstream(outside) << "not the app's";
    for (const bool fifo : {true, false}) {
        SCOPED_TRACE(fifo ? "a FIFO" : "a link");
        std::filesystem::remove(log);
        if (fifo)
            ASSERT_EQ(::mkfifo(log.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink(outside, log);
        // With a FIFO the install only returns if the tunnel does not block opening a pipe that
        // has no reader.
        ASSERT_FALSE(installAndConnect());
        env.advance(1.0);
        EXPECT_EQ(tunnelStatus(), NEVPNStatus::connected);
        vpn.disconnect();
        env.runUntilIdle();
    }
    std::ifstream in(outside);
    // Still exactly the original text: nothing was written through the link.
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "not the app's");
    std::filesystem::remove(outside);
}

TEST_F(VPNManagerTest, ARunningTunnelIsStoppedAndStartedAgainAfterTheDelay) {
    ASSERT_FALSE(installAndConnect());  // nothing ran: starts at once
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::connecting);
    env.advance(1.0);
    ASSERT_EQ(tunnelStatus(), NEVPNStatus::connected);

    bool completed = false;
    vpn.installAndConnect(VPNManager::tunnelBundleIdentifier, configuration(), {}, 5.0,
                          [&](auto, auto) { completed = true; });
    env.runUntilIdle();
    // The running tunnel is stopped at once; the start waits out the 5.0 delay.
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::disconnected);
    // 4.9 seconds in, still stopped and uncompleted; the next 0.1 reaches 5.0 and the start fires.
    env.advance(4.9);
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::disconnected);
    EXPECT_FALSE(completed);
    env.advance(0.1);
    EXPECT_TRUE(completed);
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::connecting);
    env.advance(1.0);
    EXPECT_EQ(tunnelStatus(), NEVPNStatus::connected);
}

TEST_F(VPNManagerTest, DisconnectCancelsTheStartWaitingOutItsDelay) {
    // The disconnect comes while the restart waits, or while its install is still being saved.
    for (double waited : {1.0, 0.0}) {
        SCOPED_TRACE(waited);
        ASSERT_FALSE(installAndConnect());
        env.advance(1.0);
        ASSERT_EQ(tunnelStatus(), NEVPNStatus::connected);
        bool completed = false;
        vpn.installAndConnect(VPNManager::tunnelBundleIdentifier, configuration(), {}, 5.0,
                              [&](auto, auto) { completed = true; });
        // With 0.0 the disconnect arrives before the clock moves at all.
        if (waited > 0) env.advance(waited);
        vpn.disconnect();
        // Ten seconds passes well beyond the 5.0 delay, so a start that survived would have run by
        // now.
        env.advance(10.0);
        EXPECT_EQ(tunnelStatus(), NEVPNStatus::disconnected);
        EXPECT_FALSE(completed);
        EXPECT_TRUE(failures.empty());  // the cancelled start never meets the switched-off configuration
    }
}

// A proxy configuration first (its tunnel idle, on demand on), then the running OpenVPN one.
class VPNManagerDisconnectTest : public VPNManagerTest {
protected:
    // The proxy is saved before the OpenVPN install, so two configurations exist when each test
    // begins.
    void SetUp() override {
        VPNManagerTest::SetUp();
        proxy = std::make_shared<NETunnelProviderManager>();
        auto protocol = std::make_shared<NETunnelProviderProtocol>();
        protocol->providerBundleIdentifier = "qalm.zuraruvov.team.Kestrin";
        proxy->setProtocolConfiguration(protocol);
        proxy->setEnabled(true);
        proxy->setOnDemandEnabled(true);
        proxy->saveToPreferences();
        env.runUntilIdle();
        ASSERT_FALSE(installAndConnect());
        env.advance(1.0);
        ASSERT_EQ(managers().size(), 2u);
    }
    std::optional<NEPreferencesStore::Record> record(const std::string& identifier) {
        return NEPreferencesStore::find(identifier);
    }

    std::shared_ptr<NETunnelProviderManager> proxy;
};

TEST_F(VPNManagerDisconnectTest, StopsAndSwitchesOffEveryConfigurationOfTheApp) {
    bool done = false;
    vpn.disconnect([&](auto error) {
        EXPECT_FALSE(error);
        done = true;
    });
    env.runUntilIdle();
    EXPECT_TRUE(done);
    for (const auto& manager : managers()) {
        EXPECT_FALSE(manager->isEnabled());
        EXPECT_FALSE(manager->isOnDemandEnabled());
        EXPECT_EQ(manager->connection()->status(), NEVPNStatus::disconnected);
    }
}

TEST_F(VPNManagerDisconnectTest, GoesOnPastAConfigurationItCannotSave) {
    bool done = false;
    vpn.disconnect([&](auto) { done = true; });
    // The list is read; the first configuration vanishes before its save.
    ASSERT_TRUE(NEPreferencesStore::remove(proxy->identifier()));
    env.runUntilIdle();
    EXPECT_TRUE(done);
    // The OpenVPN record is found switched off, so the disconnect went on after the proxy's save
    // failed.
    auto openVPN = record(installedIdentifier);
    ASSERT_TRUE(openVPN);
    EXPECT_FALSE(openVPN->enabled);
    EXPECT_EQ(NEVPNConnection::forConfiguration(installedIdentifier)->status(), NEVPNStatus::disconnected);
}

// The package announces a failure before it hands it to the caller, so the
// console line comes before whatever the caller does about it.
TEST_F(VPNManagerTest, AFailedInstallIsPostedBeforeItIsReported) {
    // The preferences cannot be written: a file stands where their folder belongs.
    std::filesystem::remove_all(NEPreferencesStore::file().parent_path());
    // A file at the folder's path makes every write of the preferences fail.
    Paths::writeFileAtomically(NEPreferencesStore::file().parent_path(), "in the way");
    std::vector<std::string> order;
    auto posted = NotificationCenter::defaultCenter().addObserver(VPNNotification::didFail,
                                                                  [&](const Notification&) { order.push_back("posted"); });
    std::optional<NEVPNError> error;
    vpn.installAndConnect(VPNManager::tunnelBundleIdentifier, configuration(), {}, 5.0, [&](auto, auto failure) {
        order.push_back("reported");
        error = failure;
    });
    env.runUntilIdle();
    ASSERT_TRUE(error);
    // The observer registered here sees the failure before the completion records it.
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "reported"}));
    // The fixture's observer got the same description the caller was handed, and only once.
    EXPECT_EQ(failures, std::vector<std::string>{error->localizedDescription});
}

TEST_F(VPNManagerTest, TheDebugLogIsOnlyFoundInsideTheAppGroup) {
    const auto container = Paths::appGroup(sharedGroup);
    // A link inside the container that points outside it, so a path can look inside yet lead out.
    std::filesystem::create_symlink("/etc", container / "escape");
    struct Case {
        std::string recorded;
        bool found;
    };
    // Relative and absolute paths inside the container resolve; parent segments that climb out, an
    // absolute path elsewhere, a path through the link, and an empty string must not.
    const Case cases[] = {{"logs/debug.txt", true},
                          {(container / "debug.txt").string(), true},
                          {"../debug.txt", false},
                          {"logs/../../debug.txt", false},
                          {"/etc/passwd", false},
                          {"escape/passwd", false},
                          {"", false}};
    for (const auto& c : cases) {
        // Each case writes its path to the group's shared defaults before configuration() is asked
        // for the log URL.
        UserDefaults(ProviderConfiguration::sharedDefaultsFile(sharedGroup))
            .set(ProviderConfiguration::debugLogPathKey, c.recorded);
        EXPECT_EQ(configuration().urlForDebugLog().has_value(), c.found) << c.recorded;
    }
}

}  // namespace
