// The OpenVPN tunnel host against a real OpenVPN server, each case in
// network namespaces of its own: openvpn runs in the client namespace (the
// host is started from a thread inside it), the server in the server
// namespace. Needs root, as CI runs.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/Keychain.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/VPNManager.h"
#include "support/DataRootScan.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using namespace OpenVPN;
using Side = NetworkNamespaces::Side;
constexpr const char* group = "group.com.zuraruvov.team";
constexpr const char* user = "guest-4711";

// What the host reported, from its own thread.
class Recorder {
public:
    NETunnelProviderHost::Events events() {
        return {[this] { record([&] { ++connected; }); },
                [this](std::optional<NEVPNError> error) { record([&] { stopped = error; ended = true; }); },
                [this](bool value) { record([&] { reasserting.push_back(value); }); },
                [this] { record([&] { ++disconnecting; }); }};
    }
    // Waits (real time) for what a real process does.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), condition);
    }
    std::mutex& mutex() { return mutex_; }

    int connected = 0;
    int disconnecting = 0;
    std::vector<bool> reasserting;
    bool ended = false;
    std::optional<NEVPNError> stopped;

private:
    void record(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

// CAP_NET_ADMIN leaves the calling thread's effective set while this lives.
class WithoutNetworkAdministration {
public:
    WithoutNetworkAdministration() {
        ::syscall(SYS_capget, &header_, saved_);
        __user_cap_data_struct lowered[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved_), std::end(saved_), std::begin(lowered));
        lowered[CAP_TO_INDEX(CAP_NET_ADMIN)].effective &= ~CAP_TO_MASK(CAP_NET_ADMIN);
        ::syscall(SYS_capset, &header_, lowered);
    }
    ~WithoutNetworkAdministration() { ::syscall(SYS_capset, &header_, saved_); }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[_LINUX_CAPABILITY_U32S_3] = {};
};

bool processRuns(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class TunnelHostTest : public CorvelTest {
protected:
    void SetUp() override {
        Keychain::install(std::make_shared<InMemoryKeychain>());
        std::string why;
        lab = OpenVPNLab::make(env.root() / "lab", TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        password = OpenVPNServerProfile::password(lab->profile().credentialSecret, user);
    }
    void TearDown() override {
        if (host) host->stop();
        if (host) recorder.waitFor([&] { return recorder.ended; });
        host.reset();
        KillSwitch::shared().release();
        Keychain::install(nullptr);
    }

    NETunnelProviderProtocol protocol(bool killSwitch, std::string configuration = {}) {
        if (configuration.empty()) configuration = lab->profile().clientConfiguration();
        auto parsed = ConfigurationParser::parsed(configuration);
        EXPECT_TRUE(parsed) << parsed.error->localizedDescription;
        ProviderConfiguration provider("Corvel-VPN", group, *parsed.configuration);
        provider.shouldDebug = true;
        provider.debugLogPath = "file://" + (Paths::documents() / "logsCorvelPellik.txt").string();
        provider.username = user;
        NETunnelProviderProtocol result;
        result.providerBundleIdentifier = VPNManager::tunnelBundleIdentifier;
        result.username = user;
        result.passwordReference =
            std::get<Data>(OpenVPN::Keychain(group).set(password, user, VPNManager::tunnelBundleIdentifier));
        result.providerConfiguration = provider.providerConfiguration();
        result.includeAllNetworks = killSwitch;
        return result;
    }

    // Starts a host as the system does, from a thread in the client namespace.
    void start(bool killSwitch = false, const std::string& configuration = {}) {
        recorder.connected = 0;
        recorder.ended = false;
        host = std::make_shared<TunnelHost>();
        const auto prepared = protocol(killSwitch, configuration);
        NamespaceScope inside(lab->client());
        ASSERT_TRUE(inside.entered());
        host->start(prepared, {}, recorder.events());
    }
    bool connects() { return recorder.waitFor([&] { return recorder.connected > 0 || recorder.ended; }) && recorder.connected > 0; }
    bool ends() { return recorder.waitFor([&] { return recorder.ended; }); }

    bool tableInClient() {
        return lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()) !=
               std::string::npos;
    }
    std::vector<std::string> filesOfTheTunnel() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Paths::appGroup()))
            if (entry.path().filename().string().rfind("ovpn-", 0) == 0) names.push_back(entry.path().filename());
        return names;
    }
    std::string log() { return readText(Paths::appGroup() / "logsCorvelPellik.txt"); }
    static std::string procText(pid_t pid, const char* what) {
        std::string text = readText("/proc/" + std::to_string(pid) + "/" + what);
        std::replace(text.begin(), text.end(), '\0', ' ');
        return text;
    }

    std::unique_ptr<OpenVPNLab> lab;
    std::string password;
    Recorder recorder;
    std::shared_ptr<TunnelHost> host;
};

TEST_F(TunnelHostTest, CarriesTrafficToTheInsideHostUntilStopped) {
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::nullopt) << "reached before the tunnel";
    start();
    ASSERT_TRUE(connects()) << log();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));

    // Running: the configuration has left the disk, and nothing openvpn was
    // handed shows a secret; what is left is for its user alone.
    const pid_t openvpn = host->openVPNProcess();
    ASSERT_TRUE(processRuns(openvpn));
    for (const auto& name : filesOfTheTunnel()) EXPECT_EQ(name.find(".conf"), std::string::npos) << name;
    for (const char* what : {"cmdline", "environ"})
        for (const auto& secret : {password, lab->profile().clientKey.substr(30, 40), lab->profile().tlsCryptKey.substr(40, 32)})
            EXPECT_EQ(procText(openvpn, what).find(secret), std::string::npos) << what;
    EXPECT_EQ(DataRootScan::notPrivate(Paths::appGroup()), std::vector<std::string>{});
    // openvpn's own output is the tunnel's debug log, recorded where the app looks it up.
    EXPECT_NE(log().find("Initialization Sequence Completed"), std::string::npos) << log();
    EXPECT_EQ(UserDefaults(ProviderConfiguration::sharedDefaultsFile(group)).string(ProviderConfiguration::debugLogPathKey),
              std::optional<std::string>("logsCorvelPellik.txt"));

    host->stop();
    ASSERT_TRUE(ends());
    EXPECT_EQ(recorder.stopped.has_value(), false) << recorder.stopped->localizedDescription;
    EXPECT_EQ(recorder.disconnecting, 1) << "EXITING is announced";
    EXPECT_FALSE(processRuns(openvpn));
    EXPECT_EQ(host->openVPNProcess(), -1);
    EXPECT_EQ(filesOfTheTunnel(), std::vector<std::string>{});
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::nullopt) << "reached after the tunnel";
    EXPECT_FALSE(tableInClient());
}

TEST_F(TunnelHostTest, FailedStartsEndWithAProviderErrorAndNothingRunning) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string configuration;
        std::function<void()> after;
        const char* error;
    };
    auto unreachable = lab->profile();
    unreachable.host = OpenVPNLab::outsideAddress;  // nothing listens there for OpenVPN
    const Case cases[] = {
        {"a wrong password", [&] { ASSERT_TRUE(lab->rotateCredentials()); }, {}, [] {}, "AUTH_FAILED"},
        {"an unreachable server", [] {}, unreachable.clientConfiguration(),
         [&] { env.advance(TunnelHost::callBackTimeout); }, "could not be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        start(false, c.configuration);
        c.after();
        ASSERT_TRUE(ends());
        EXPECT_EQ(recorder.connected, 0);
        ASSERT_TRUE(recorder.stopped);
        EXPECT_EQ(recorder.stopped->code, NEVPNError::Code::providerFailed);
        EXPECT_NE(recorder.stopped->localizedDescription.find(c.error), std::string::npos)
            << recorder.stopped->localizedDescription;
        EXPECT_EQ(host->openVPNProcess(), -1);
        EXPECT_EQ(lab->namespaces().processes(Side::client), std::vector<pid_t>{}) << "openvpn outlived its start";
        EXPECT_EQ(filesOfTheTunnel(), std::vector<std::string>{});
        EXPECT_NE(log().find(c.error), std::string::npos) << "the reason is in the tunnel's log";
    }
}

// With the kill switch, an openvpn that dies while connected leaves the
// client able to reach the VPN server only, until a tunnel is back or the
// system is asked to stop; without it, the direct route works again.
TEST_F(TunnelHostTest, AKilledTunnelLeavesTheKillSwitchUpUntilTheTunnelIsBackOrStopped) {
    const auto reachable = [&](const std::string& address) { return lab->fetch(address, 1).has_value(); };

    start(false);
    ASSERT_TRUE(connects()) << log();
    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());
    ASSERT_TRUE(recorder.stopped);
    EXPECT_NE(recorder.stopped->localizedDescription.find("ended unexpectedly"), std::string::npos);
    EXPECT_TRUE(reachable(OpenVPNLab::outsideAddress)) << "without the kill switch the direct route works";
    EXPECT_FALSE(tableInClient());

    start(true);
    ASSERT_TRUE(connects()) << log();
    EXPECT_TRUE(tableInClient());
    EXPECT_TRUE(reachable(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reachable(NetworkNamespaces::serverAddress)) << "the VPN server itself stays reachable";
    EXPECT_FALSE(reachable(OpenVPNLab::outsideAddress)) << "traffic outside the tunnel leaked";

    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());
    EXPECT_FALSE(reachable(OpenVPNLab::outsideAddress)) << "the kill switch fell with the tunnel";
    EXPECT_FALSE(reachable(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reachable(NetworkNamespaces::serverAddress));

    // The tunnel comes back through the switch, which then follows it.
    start(true);
    ASSERT_TRUE(connects()) << log();
    EXPECT_TRUE(reachable(OpenVPNLab::insideAddress));
    EXPECT_FALSE(reachable(OpenVPNLab::outsideAddress));
    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());

    // The configuration saved without it (the settings' switch turned off),
    // the system takes it down, from the root namespace's side.
    auto configuration = std::make_shared<NETunnelProviderManager>();
    configuration->setProtocolConfiguration(std::make_shared<NETunnelProviderProtocol>(protocol(true)));
    configuration->setEnabled(true);
    configuration->saveToPreferences();
    EXPECT_TRUE(tableInClient()) << "saved with the kill switch on, it stays";
    configuration->protocolConfiguration()->includeAllNetworks = false;
    configuration->saveToPreferences();
    EXPECT_FALSE(tableInClient());
    EXPECT_TRUE(reachable(OpenVPNLab::outsideAddress));
}

TEST_F(TunnelHostTest, WithoutNetworkAdministrationTheStartIsRefusedAtOnceWithAClearLine) {
    std::optional<NEVPNError> refusal;
    {
        WithoutNetworkAdministration lowered;
        refusal = TunnelHost().preflight(protocol(false));
    }
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->localizedDescription.find("CAP_NET_ADMIN"), std::string::npos);
    EXPECT_NE(log().find(refusal->localizedDescription), std::string::npos) << log();
    EXPECT_FALSE(TunnelHost().preflight(protocol(false))) << "with the capability back";
}

// A run that crashed left its files, with the keys, and an openvpn of its own.
TEST_F(TunnelHostTest, AStartRemovesWhatACrashedRunLeft) {
    start();
    ASSERT_TRUE(connects()) << log();
    const pid_t stray = host->openVPNProcess();
    const auto files = filesOfTheTunnel();
    // Claimed by a process that is gone: one that ran and was reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string deadPrefix = "ovpn-" + std::to_string(gone) + "-";
    for (const auto& name : files)
        if (name.size() > 4 && name.substr(name.size() - 4) == ".pid")
            std::filesystem::copy_file(Paths::appGroup() / name, Paths::appGroup() / (deadPrefix + "leftover.pid"));
    std::ofstream(Paths::appGroup() / (deadPrefix + "leftover.conf")) << "client\n<key>\nsecret\n</key>\n";

    TunnelHost::removeLeftovers(Paths::appGroup());
    EXPECT_TRUE(recorder.waitFor([&] { return recorder.ended; })) << "the stray openvpn was not ended";
    EXPECT_FALSE(processRuns(stray));
    for (const auto& name : filesOfTheTunnel()) EXPECT_NE(name.rfind(deadPrefix, 0), 0u) << name;
}

}  // namespace
