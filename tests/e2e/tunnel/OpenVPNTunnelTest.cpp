// The OpenVPN road over a real tunnel, as a user walks it (see OpenVPNRoadTest).
#include <signal.h>

#include <algorithm>
#include <fstream>

#include "OpenVPNRoadTest.h"
#include "foundation/Paths.h"
#include "netns/ConnectProbe.h"
#include "networkextension/KillSwitch.h"
#include "support/DataRootScan.h"
#include "support/TextFiles.h"

namespace {
std::string processText(const std::filesystem::path& file) {
    std::string text = readText(file);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class OpenVPNTunnelTest : public OpenVPNRoadTest {
protected:
    bool reaches(const std::string& address) { return lab->fetch(address).has_value(); }
    // Refused at once, by the kill switch or for want of a route: not merely slow.
    ::testing::AssertionResult refused(const std::string& address) {
        const int error = ConnectProbe::attempt(lab->client(), address, OpenVPNLab::httpPort);
        return ::testing::AssertionResult(ConnectProbe::refused(error)) << address << ": " << std::strerror(error);
    }
    void killOpenVPN() {
        const auto running = openVPNProcesses();
        ASSERT_EQ(running.size(), 1u);
        ::kill(running.front(), SIGKILL);
    }
    void quit() {
        ASSERT_TRUE(client->quit());
        client->close();
        ASSERT_TRUE(waitForProcessEnd(app->pid(), 30)) << "the app did not quit";
    }
};

TEST_F(OpenVPNTunnelTest, TheInsideHostAnswersOnlyWhileProtected) {
    startApp();
    EXPECT_TRUE(refused(OpenVPNLab::insideAddress)) << "reached before the swipe";
    connect();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
    ASSERT_EQ(service->requests("server.get.no_auth").size(), 1u);

    // openvpn's own log is the tunnel's debug log, which the app now writes into too.
    const auto logs = readText(Paths::userDefaultsFile());
    const auto debugLog = Paths::appGroup() / "logsCorvelPellik.txt";
    EXPECT_NE(logs.find(debugLog.filename().string()), std::string::npos) << "kLogs is not the tunnel's log";
    // openvpn's output reaches the log on a way of its own, beside the state that said connected.
    EXPECT_TRUE(waitForText(debugLog, "Initialization Sequence Completed", 10)) << readText(debugLog);
    // The support ticket attaches it: the tunnel's user name is not in it, nor its password.
    const auto asked = service->requests("server.get.no_auth").front().fields;
    ASSERT_TRUE(asked.count("device_id"));
    const std::string userName = "guest-" + asked.at("device_id");
    EXPECT_EQ(readText(debugLog).find(userName), std::string::npos) << readText(debugLog);
    for (const auto& credential : service->catalog().credentialsIssued())
        EXPECT_EQ(readText(debugLog).find(credential), std::string::npos) << "an issued credential is in the debug log";

    // No process shows a secret on its command line or in its environment.
    std::map<std::string, std::string> secrets{{"client key", lab->profile().clientKey.substr(30, 40)},
                                               {"tls-crypt key", lab->profile().tlsCryptKey.substr(40, 32)}};
    for (const auto& credential : service->catalog().credentialsIssued()) secrets["issued " + credential] = credential;
    ASSERT_GT(secrets.size(), 2u) << "the service handed out the tunnel's password";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        for (const char* what : {"cmdline", "environ"}) {
            const auto text = processText(entry.path() / what);
            for (const auto& [name, secret] : secrets)
                EXPECT_EQ(text.find(secret), std::string::npos) << name << " in " << (entry.path() / what).string();
        }
    }

    swipe(-150);
    expectOff();
    EXPECT_TRUE(noOpenVPNLeft());
    EXPECT_TRUE(refused(OpenVPNLab::insideAddress)) << "reached after the swipe back";
    EXPECT_FALSE(killSwitchTable());
    quit();

    secrets.erase("client key");  // the installed configuration holds it, as the system's would
    secrets.erase("tls-crypt key");
    EXPECT_EQ(DataRootScan::secretsFound(env.root(), {{"standard output", app->output()}}, secrets),
              std::vector<std::string>{});
    EXPECT_EQ(DataRootScan::notPrivate(env.root()), std::vector<std::string>{});
}

// Each failure ends as the app's failed connect does: the control back at
// off, nothing left running, and without the kill switch the direct route.
TEST_F(OpenVPNTunnelTest, FailuresEndWithTheControlAtOffAndNothingRunning) {
    startApp();
    connect();
    killOpenVPN();
    expectOff();
    EXPECT_TRUE(noOpenVPNLeft());
    EXPECT_TRUE(reaches(OpenVPNLab::outsideAddress)) << "the direct route did not come back";
    EXPECT_FALSE(killSwitchTable());

    // The server no longer takes the password the service hands out.
    ASSERT_TRUE(lab->rotateCredentials());
    swipe(150);
    EXPECT_TRUE(app->waitForOutput("vpn profile error", 30)) << app->output();
    expectOff();
    EXPECT_TRUE(noOpenVPNLeft());
    EXPECT_TRUE(waitForText(Paths::appGroup() / "logsCorvelPellik.txt", "AUTH_FAILED", 10));
    quit();
}

// With the kill switch, a tunnel that dies leaves the client reaching the VPN
// server alone, also across a crash of the app, until the next start of the
// app or a tunnel that is back and then switched off.
TEST_F(OpenVPNTunnelTest, TheKillSwitchHoldsUntilTheTunnelIsBackOrTheUserDisconnects) {
    UserDefaultsHelper::shared().setKillSwitchEnabled(true);
    startApp();
    connect();
    EXPECT_TRUE(reaches(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reaches(NetworkNamespaces::serverAddress));
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress)) << "traffic left outside the tunnel";

    killOpenVPN();
    expectOff();
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress)) << "the kill switch fell with the tunnel";
    EXPECT_TRUE(refused(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reaches(NetworkNamespaces::serverAddress)) << "the VPN server itself must stay reachable";

    // The tunnel comes back through it; switched off, everything goes.
    connect();
    EXPECT_TRUE(reaches(OpenVPNLab::insideAddress));
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress));
    swipe(-150);
    expectOff();
    EXPECT_FALSE(killSwitchTable());
    EXPECT_TRUE(reaches(OpenVPNLab::outsideAddress));

    // A crash while the switch holds: openvpn dies with the app, and the next
    // start lifts the switch, also with its marker gone meanwhile (the data
    // folder cleared after the crash).
    connect();
    killOpenVPN();
    expectOff();
    client.reset();
    app->signal(SIGKILL);
    app->stop();
    EXPECT_TRUE(noOpenVPNLeft());
    EXPECT_TRUE(killSwitchTable());
    ASSERT_TRUE(std::filesystem::remove(Paths::library() / "KillSwitch.json"));
    startApp();
    EXPECT_FALSE(killSwitchTable()) << "a crashed run's kill switch outlived the next start";
    EXPECT_TRUE(reaches(OpenVPNLab::outsideAddress));
    quit();
}

TEST_F(OpenVPNTunnelTest, WithoutNetworkAdministrationAConnectFailsAtOnceSayingWhy) {
    // Root, yet without CAP_NET_ADMIN: the capability counts, not the user id.
    startApp({Subprocess::systemProgram("setpriv"), "--bounding-set", "-net_admin"});
    swipe(150);
    EXPECT_TRUE(app->waitForOutput("VPNStatusDidFail: A VPN tunnel needs the CAP_NET_ADMIN capability", 30))
        << app->output();
    EXPECT_TRUE(app->waitForOutput("vpn profile error", 10));
    expectOff();
    EXPECT_EQ(openVPNProcesses(), std::vector<pid_t>{});
    EXPECT_TRUE(waitForText(Paths::appGroup() / "logsCorvelPellik.txt", "CAP_NET_ADMIN", 10));
    quit();
}

}  // namespace

namespace {
// openvpn is the app's child and ends with it, also when the app is killed
// outright while connected, and even when the app's ends of its management
// socket and output pipe outlive it (here: held by this process, as a
// program the app started could hold them), so openvpn hears no hang-up.
TEST_F(OpenVPNTunnelTest, OpenVPNEndsWithAnAppKilledWhileConnected) {
    startApp();
    connect();
    ASSERT_EQ(openVPNProcesses().size(), 1u);
    std::vector<int> held;
    const int appHandle = static_cast<int>(::syscall(SYS_pidfd_open, app->pid(), 0));
    ASSERT_GE(appHandle, 0);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(app->pid()) + "/fd", error)) {
        const int copy = static_cast<int>(::syscall(SYS_pidfd_getfd, appHandle, std::stoi(entry.path().filename()), 0));
        if (copy >= 0) held.push_back(copy);
    }
    ::close(appHandle);
    ASSERT_FALSE(held.empty());
    client.reset();
    app->signal(SIGKILL);
    app->stop();
    EXPECT_TRUE(noOpenVPNLeft()) << "openvpn outlived the app killed with SIGKILL";
    for (int fd : held) ::close(fd);
    EXPECT_TRUE(refused(OpenVPNLab::insideAddress));
}

// The server gone while connected: openvpn keeps trying, with pauses (the
// back-off's steps are pinned on the manual clock by the tunnel host's
// tests), the app answers meanwhile and still says "Protected" (reasserting
// changes nothing on screen), and once the server is back the tunnel is,
// within one back-off step. The app runs on real time: this case watches 30
// real seconds, with bounds a busy machine holds.
TEST_F(OpenVPNTunnelTest, AServerGoneWhileConnectedIsRetriedCalmlyWhileTheAppAnswers) {
    startApp();
    connect();
    // Connection attempts to the server's port, counted by nftables in the client namespace.
    ASSERT_TRUE(lab->countAttempts());

    // The package reports a tunnel that reasserts as connecting, and connected once it is back.
    const auto sofar = app->output().size();
    lab->killServer();
    ASSERT_TRUE(app->waitForOutput("VPNStatusDidChange: connecting", 10, sofar)) << app->output();
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    double slowest = 0;
    int answered = 0;
    while (Clock::now() - begin < std::chrono::seconds(30)) {
        const auto asked = Clock::now();
        ASSERT_TRUE(client->signposts()) << client->lastError();
        slowest = std::max(slowest, std::chrono::duration<double>(Clock::now() - asked).count());
        ++answered;
        ::poll(nullptr, 0, 50);  // the next probe; the main loop is sampled, not flooded
    }
    const long in30s = lab->attempts();
    std::printf("server gone: %ld connection attempts in 30 s; %d requests answered, the slowest in %.1f ms\n", in30s,
                answered, slowest * 1000);
    EXPECT_GE(in30s, 2) << "openvpn gave up trying";
    EXPECT_LE(in30s, 10) << "openvpn tried again without a pause";
    // A main loop held through a back-off step (8 s and 16 s ones fall in these 30 s) shows; a busy machine's slow answer does not.
    EXPECT_LT(slowest, 5) << "the app's main loop stalled";
    EXPECT_TRUE(client->waitFor("\"Protected\"", 1)) << "the label changed while reasserting";

    // Back: the next attempt, at most one back-off step (30 s) away, connects.
    ASSERT_TRUE(lab->startServer());
    const auto back = Clock::now();
    EXPECT_TRUE(app->waitForOutput("VPNStatusDidChange: connected", 35, sofar)) << app->output();
    std::printf("server back: connected again after %.1f s\n", std::chrono::duration<double>(Clock::now() - back).count());
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
    swipe(-150);
    expectOff();
    quit();
}
}  // namespace
