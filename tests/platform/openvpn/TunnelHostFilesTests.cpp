// What the OpenVPN tunnel host puts on disk (its configuration with the
// client's keys, its pid file, its management socket, the debug log) goes
// into the app group's folder through the data root's walk, against a real
// server in the lab: a folder replaced by a link, or a hard link planted at
// the log, leads no write outside. Needs root, as CI runs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/Keychain.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/VPNManager.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "TunnelHostRecorder.h"

namespace fs = std::filesystem;

// Named: the build may compile this file together with the host's other tests.
namespace tunnel_host_files {
using namespace OpenVPN;
using Side = NetworkNamespaces::Side;
constexpr const char* group = "group.com.zuraruvov.team";
constexpr const char* user = "guest-4711";
constexpr const char* logName = "logsCorvelPellik.txt";

std::vector<std::string> contents(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(entry.path().lexically_relative(folder));
    return names;
}

class TunnelHostFilesTest : public CorvelTest {
protected:
    void SetUp() override {
        Keychain::install(std::make_shared<InMemoryKeychain>());
        std::string why;
        lab = OpenVPNLab::make(env.root() / "lab", TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        outside = env.root().parent_path() / (env.root().filename().string() + "-outside");
        fs::create_directories(outside);
    }
    void TearDown() override {
        if (host) {
            host->stop();
            outcome.waitFor([&] { return outcome.ended; });
        }
        host.reset();
        KillSwitch::shared().release();
        Keychain::install(nullptr);
        fs::remove_all(outside);
    }

    // Starts a host as the system does, from a thread in the client namespace.
    void start() {
        auto parsed = ConfigurationParser::parsed(lab->profile().clientConfiguration());
        ASSERT_TRUE(parsed.configuration);
        ProviderConfiguration provider("Corvel-VPN", group, *parsed.configuration);
        provider.shouldDebug = true;
        provider.debugLogPath = "file://" + (Paths::documents() / logName).string();
        provider.username = user;
        NETunnelProviderProtocol protocol;
        protocol.providerBundleIdentifier = VPNManager::tunnelBundleIdentifier;
        protocol.username = user;
        const auto password = OpenVPNServerProfile::password(lab->profile().credentialSecret, user);
        protocol.passwordReference = std::get<Data>(OpenVPN::Keychain(group).set(password, user, VPNManager::tunnelBundleIdentifier));
        protocol.providerConfiguration = provider.providerConfiguration();
        host = std::make_shared<TunnelHost>();
        NamespaceScope inside(lab->client());
        ASSERT_TRUE(inside.entered());
        host->start(protocol, {}, outcome.events());
    }
    bool connectsOrEnds() { return outcome.waitFor([&] { return outcome.connected || outcome.ended; }); }

    std::unique_ptr<OpenVPNLab> lab;
    fs::path outside;
    TunnelHostRecorder outcome;
    std::shared_ptr<TunnelHost> host;
};

// The keys would be written where the link leads; the connect fails instead.
TEST_F(TunnelHostFilesTest, AnAppGroupLinkedOutsideFailsTheConnectAndGetsNothing) {
    const fs::path folder = env.root() / group;
    fs::remove_all(folder);
    fs::create_directory_symlink(outside, folder);
    start();
    ASSERT_TRUE(connectsOrEnds());
    EXPECT_FALSE(outcome.connected);
    ASSERT_TRUE(outcome.stopped);
    EXPECT_NE(outcome.stopped->localizedDescription.find("could not be written"), std::string::npos)
        << outcome.stopped->localizedDescription;
    EXPECT_EQ(lab->namespaces().processes(Side::client), std::vector<pid_t>{}) << "no openvpn was started";
    EXPECT_EQ(contents(outside), std::vector<std::string>{});
}

// openvpn's output would be appended to the file the hard link shares.
TEST_F(TunnelHostFilesTest, AHardLinkAtTheDebugLogGetsNothingAppended) {
    writeText(outside / "canary.txt", "canary\n");
    fs::create_hard_link(outside / "canary.txt", Paths::appGroup(group) / logName);
    start();
    ASSERT_TRUE(connectsOrEnds());
    EXPECT_TRUE(outcome.connected) << (outcome.stopped ? outcome.stopped->localizedDescription : "");
    host->stop();
    ASSERT_TRUE(outcome.waitFor([&] { return outcome.ended; }));
    EXPECT_EQ(readText(outside / "canary.txt"), "canary\n");
}

// A run's files are its process's: one that may still run keeps them, even
// when it cannot be signalled (another user's, EPERM); only a folder reached
// by the walk is cleaned.
TEST_F(TunnelHostFilesTest, LeftoversOfAProcessThatMayRunAreKeptAndNoLinkIsFollowed) {
    constexpr pid_t otherUsers = 4242;  // 4343 has ended
    DataFile::testing::setSignalProbe([](pid_t pid) { return pid == otherUsers ? EPERM : ESRCH; });
    const fs::path folder = Paths::appGroup(group);
    writeText(folder / "ovpn-4242-aaaaaa.conf", "client\n");
    writeText(folder / "ovpn-4343-bbbbbb.conf", "client\n");
    TunnelHost::removeLeftovers(folder);
    EXPECT_TRUE(fs::exists(folder / "ovpn-4242-aaaaaa.conf"));
    EXPECT_FALSE(fs::exists(folder / "ovpn-4343-bbbbbb.conf"));

    const fs::path linked = env.root() / "linked-group";
    fs::create_directory_symlink(outside, linked);
    writeText(outside / "ovpn-4343-cccccc.conf", "theirs\n");
    TunnelHost::removeLeftovers(linked);
    DataFile::testing::setSignalProbe({});
    EXPECT_TRUE(fs::exists(outside / "ovpn-4343-cccccc.conf"));
}

}  // namespace tunnel_host_files
