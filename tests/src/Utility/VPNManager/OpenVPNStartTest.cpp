/*
 * Tests connectOpenVPN from end to end on the simulated tunnel: the provider configuration it
 * builds, the password it stores, the installed protocol, restart timing, log wiring and the
 * failure paths. Each test calls connectOpenVPN, then runs or advances the fixture's manual clock,
 * because installation and status changes happen only as queued work runs. The helpers read the
 * installed protocol for the OpenVPN bundle, read a whole file, and count substring hits for the
 * log checks.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/Log.h"
#include "Utility/Logger/LoggerManager.h"
#include "VPNManagerFixture.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "networkextension/NEPreferencesStore.h"
#include "openvpn/Keychain.h"
#include "support/TextFiles.h"

namespace {

constexpr const char* tunnelBundle = OpenVPN::VPNManager::tunnelBundleIdentifier;

class OpenVPNStartTest : public VPNManagerTest {
protected:
    // Null when no configuration for the tunnel bundle is installed yet, for example before the
    // clock has run.
    std::shared_ptr<NETunnelProviderProtocol> installed() {
        auto found = configuration(tunnelBundle);
        return found ? found->protocolConfiguration() : nullptr;
    }
    static std::string fileText(const std::filesystem::path& path) {
        std::ifstream in(path);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
    static int count(const std::string& text, const std::string& part) {
        int found = 0;
        // Each search restarts one past the last hit, so overlapping matches count: "aaa" holds
        // "aa" twice.
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
};

TEST_F(OpenVPNStartTest, FillsTheProviderConfigurationAndStoresThePassword) {
    // cfg() is already filled when connectOpenVPN returns, before any queued work runs, as the
    // checks ahead of runUntilIdle show.
    manager->connectOpenVPN(validOpenVPN, "s3cret", "alice");
    ASSERT_TRUE(manager->cfg());
    const auto cfg = *manager->cfg();
    EXPECT_EQ(cfg.title, "Corvel-VPN");
    EXPECT_EQ(cfg.appGroup, "group.com.zuraruvov.team");
    EXPECT_EQ(cfg.configuration.text(), validOpenVPN);
    EXPECT_TRUE(cfg.shouldDebug);
    // The debug log path is a file URL into the documents folder.
    EXPECT_EQ(cfg.debugLogPath, "file://" + (Paths::documents() / "logsCorvelPellik.txt").string());
    EXPECT_EQ(cfg.masksPrivateData, false);
    EXPECT_EQ(cfg.username, "alice");
    EXPECT_FALSE(cfg.versionIdentifier);
    EXPECT_FALSE(cfg.debugLogFormat);
    EXPECT_TRUE(logged("main.vpn.btn.enable"));

    // The password is stored under the app group, keyed by username and tunnel bundle, before the
    // clock runs.
    OpenVPN::Keychain keychain("group.com.zuraruvov.team");
    EXPECT_EQ(keychain.password("alice", tunnelBundle), "s3cret");

    // Installing the configuration is queued work, so the protocol appears only after the clock
    // drains.
    env.runUntilIdle();
    auto protocol = installed();
    ASSERT_TRUE(protocol);
    ASSERT_TRUE(protocol->passwordReference);
    // The installed protocol holds a keychain reference that resolves to the same password.
    EXPECT_EQ(keychain.password(*protocol->passwordReference), "s3cret");
    EXPECT_EQ(protocol->username, "alice");
    EXPECT_FALSE(protocol->disconnectOnSleep);
    EXPECT_EQ(configuration(tunnelBundle)->localizedDescription(), "Corvel-VPN");
    EXPECT_FALSE(configuration(tunnelBundle)->isOnDemandEnabled());
    EXPECT_TRUE(failures.empty());
}

TEST_F(OpenVPNStartTest, MissingUserAndTokenStoreAnEmptyPassword) {
    // An empty user and token still produce an entry: the stored password is the empty string, not
    // absent.
    manager->connectOpenVPN(validOpenVPN, "", "");
    EXPECT_EQ(manager->cfg()->username, "");
    EXPECT_EQ(OpenVPN::Keychain("group.com.zuraruvov.team").password("", tunnelBundle), "");
}

TEST_F(OpenVPNStartTest, KillSwitchIsReadWhenTheConnectStepRuns) {
    // The setting is flipped after connectOpenVPN but before the clock runs, so includeAllNetworks
    // must follow the value read when the connect step runs, not the value at the call.
    for (bool killSwitch : {true, false}) {
        SCOPED_TRACE(killSwitch);
        UserDefaultsHelper::shared().setKillSwitchEnabled(!killSwitch);
        manager->connectOpenVPN(validOpenVPN, "p", "u");
        UserDefaultsHelper::shared().setKillSwitchEnabled(killSwitch);
        env.runUntilIdle();
        ASSERT_TRUE(installed());
        EXPECT_EQ(installed()->includeAllNetworks, killSwitch);
    }
}

TEST_F(OpenVPNStartTest, RunningTunnelIsStoppedAndStartedAgainFiveSecondsLater) {
    manager->connectOpenVPN(validOpenVPN, "p", "u");
    env.runUntilIdle();
    EXPECT_EQ(status(tunnelBundle), NEVPNStatus::connecting);  // nothing ran: no delay
    env.advance(1.0);
    // With the fixture's 1 s connect delay, one second takes the tunnel to connected.
    ASSERT_EQ(status(tunnelBundle), NEVPNStatus::connected);

    // A second connect while the tunnel is up stops it first; the restart waits 5 s (still down at
    // 4.9, connecting at 5.0), then takes the 1 s connect delay.
    manager->connectOpenVPN(validOpenVPN, "p", "u");
    env.runUntilIdle();
    EXPECT_EQ(status(tunnelBundle), NEVPNStatus::disconnected);
    env.advance(4.9);
    EXPECT_EQ(status(tunnelBundle), NEVPNStatus::disconnected);
    env.advance(0.1);
    EXPECT_EQ(status(tunnelBundle), NEVPNStatus::connecting);
    env.advance(1.0);
    EXPECT_EQ(status(tunnelBundle), NEVPNStatus::connected);
    EXPECT_TRUE(failures.empty());
}

TEST_F(OpenVPNStartTest, ConnectionGivesTheLoggerItsFileOnce) {
    // outputCount shows whether the logger gained a file output, and how many.
    const auto outputsBefore = appLogger().outputCount();
    const auto logFile = Paths::appGroup() / "logsCorvelPellik.txt";
    manager->connectOpenVPN(validOpenVPN, "p", "u");
    env.runUntilIdle();
    ASSERT_EQ(status(tunnelBundle), NEVPNStatus::connecting);
    EXPECT_EQ(UserDefaultsHelper::shared().logsURL(), "0");  // nothing before the tunnel is up

    // The first connection of a fresh install already has its log.
    env.advance(1.0);
    ASSERT_EQ(status(tunnelBundle), NEVPNStatus::connected);
    const auto stored = UserDefaultsHelper::shared().logsURL();
    // logFilePath turns the stored URL back into a path, to compare with the canonical app-group
    // file.
    EXPECT_EQ(logFilePath(stored), std::filesystem::weakly_canonical(logFile));
    EXPECT_EQ(stored.rfind("file:///", 0), 0u);

    // Two reconnects, each advanced 6 s to cover the 5 s restart gap and the 1 s connect.
    for (int again = 0; again < 2; ++again) {
        manager->connectOpenVPN(validOpenVPN, "p", "u");
        env.advance(6.0);
        ASSERT_EQ(status(tunnelBundle), NEVPNStatus::connected);
    }
    // Exactly one output is added across three connections.
    EXPECT_EQ(appLogger().outputCount(), outputsBefore + 1);

    Log().print("after connect");
    appLogger().flush();
    const auto text = fileText(logFile);
    // Three CONNECTED lines, one per connection, and the app's own line once, show that the single
    // output writes each line once.
    EXPECT_EQ(count(text, "CONNECTED"), 3) << text;
    EXPECT_NE(text.find("OpenVPNManager.connect(extra:):324 - CONNECTED"), std::string::npos) << text;
    EXPECT_EQ(count(text, "App logs: after connect"), 1) << text;
}

TEST_F(OpenVPNStartTest, DebugLogOutsideTheAppGroupIsNotTaken) {
    const auto outputs = appLogger().outputCount();
    // Writes debug log paths outside the app group into the tunnel's shared defaults: one absolute
    // path into documents and one relative path that climbs out.
    UserDefaults shared(OpenVPN::ProviderConfiguration::sharedDefaultsFile("group.com.zuraruvov.team"));
    for (const std::string& recorded : {(Paths::documents() / "elsewhere.txt").string(), std::string("../../x.txt")}) {
        SCOPED_TRACE(recorded);
        shared.set(OpenVPN::ProviderConfiguration::debugLogPathKey, recorded);
        manager->connectOpenVPN(validOpenVPN, "p", "u");
        env.runUntilIdle();
        // Neither path is taken: no log URL is stored, and below, no logger output is added.
        EXPECT_EQ(UserDefaultsHelper::shared().logsURL(), "0");
        manager->disconnect();
        env.runUntilIdle();
    }
    EXPECT_EQ(appLogger().outputCount(), outputs);
}

TEST_F(OpenVPNStartTest, RefusedConfigurationFailsBeforeAnythingIsStored) {
    // An earlier good start sets the username that each refused case must leave in cfg().
    manager->connectOpenVPN(validOpenVPN, "first", "earlier");
    env.runUntilIdle();
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases{
        {"empty", ""},
        {"runs a script", std::string(validOpenVPN) + "script-security 2\nup /tmp/x.sh\n"},
        {"loads a plugin", std::string(validOpenVPN) + "plugin /tmp/evil.so\n"},
        {"no remote", "client\ndev tun\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures.clear();
        StandardOutput::beginCapture();
        manager->connectOpenVPN(c.text, "secret", "mallory");
        env.runUntilIdle();
        // Each refused profile emits failConnected once with true, prints the profile error,
        // stores no password for the new user and leaves cfg() from the earlier start.
        EXPECT_EQ(failures, std::vector<bool>{true});
        EXPECT_TRUE(printed("vpn profile error"));
        EXPECT_FALSE(OpenVPN::Keychain("group.com.zuraruvov.team").password("mallory", tunnelBundle));
        EXPECT_EQ(manager->cfg()->username, "earlier");
    }
}

TEST_F(OpenVPNStartTest, KeychainRefusalFailsTheStart) {
    auto keychain = std::make_shared<InMemoryKeychain>();
    // Every keychain add fails with errSecNotAvailable; the previous keychain is put back right
    // after the clock drains, so the failure stays in this test.
    keychain->failAdds(errSecNotAvailable);
    auto previous = Keychain::install(keychain);
    manager->connectOpenVPN(validOpenVPN, "p", "bob");
    env.runUntilIdle();
    Keychain::install(previous);

    EXPECT_EQ(failures, std::vector<bool>{true});
    bool keychainLine = false;
    // Looks for any captured line that starts with the keychain failure prefix.
    for (const auto& line : StandardOutput::captured()) keychainLine |= line.rfind("Keychain failure: ", 0) == 0;
    EXPECT_TRUE(keychainLine);
    // The control shows only the failed state: the tunnel's log, which a ticket attaches, says why.
    const auto log = readText(Paths::appGroup(OpenVPNManager::appGroup) / OpenVPNManager::debugLogFileName);
    EXPECT_NE(log.find("the keyring (the desktop's Secret Service) cannot be reached"), std::string::npos) << log;
    // cfg() already holds the new username, yet no configuration gets installed.
    EXPECT_EQ(manager->cfg()->username, "bob");
    EXPECT_FALSE(installed());
    // Nothing reaches the error subject; the failure shows only through failConnected.
    EXPECT_TRUE(errors.empty());
}

TEST_F(OpenVPNStartTest, InstallFailureIsReported) {
    // The preferences cannot be written: a file stands where their folder belongs.
    std::filesystem::remove_all(NEPreferencesStore::file().parent_path());
    // A file standing where the preferences folder belongs makes saving the configuration fail.
    ASSERT_TRUE(Paths::writeFileAtomically(NEPreferencesStore::file().parent_path(), "in the way"));
    manager->connectOpenVPN(validOpenVPN, "p", "u");
    env.runUntilIdle();
    EXPECT_EQ(failures, std::vector<bool>{true});
    EXPECT_TRUE(printed("vpn profile error"));
    bool failLine = false;
    // Looks for any captured line that starts with the status-failure prefix.
    for (const auto& line : StandardOutput::captured()) failLine |= line.rfind("VPNStatusDidFail: ", 0) == 0;
    EXPECT_TRUE(failLine);
    // No log URL is stored when installation fails.
    EXPECT_EQ(UserDefaultsHelper::shared().logsURL(), "0");
    // Removes the blocking file so the folder's place is free again.
    std::filesystem::remove(NEPreferencesStore::file().parent_path());
}

}  // namespace
