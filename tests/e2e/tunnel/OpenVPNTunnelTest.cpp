// The OpenVPN road over a real tunnel, as a user walks it: corvel-vpn, its
// tunnel and the service stand-in run in the client namespace of a lab whose
// server namespace runs Debian's openvpn with an HTTP host only the tunnel
// reaches. The app is driven through its control socket; what the client
// namespace can reach is asked from inside it.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "service/ServiceStandIn.h"
#include "support/DataRootScan.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using Side = NetworkNamespaces::Side;

std::string processText(const std::filesystem::path& file) {
    std::string text = readText(file);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
}

class OpenVPNTunnelTest : public CorvelTest {
protected:
    void SetUp() override {
        // Beside the data root, which is scanned for loose files and secrets afterwards.
        labFolder = env.root().string() + "-lab";
        std::string why;
        lab = OpenVPNLab::make(labFolder, TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, labFolder / "service", {}, {}});
        {
            // It listens on the client namespace's loopback, where the app looks for it.
            NamespaceScope inside(lab->client());
            ASSERT_TRUE(inside.entered());
            ASSERT_TRUE(service->start());
        }
        service->catalog().setOpenVPNServer(lab->profile());
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        // A returning user with Frankfurt chosen: the road starts on the main screen.
        auto& settings = UserDefaultsHelper::shared();
        settings.setPrivacyShowed(true);
        settings.setOnboardingFinished(true);
        settings.setServerId("1");
    }
    void TearDown() override {
        client.reset();
        app.reset();
        EXPECT_TRUE(noOpenVPNLeft()) << "an openvpn outlived the app";
        EXPECT_EQ(service->refusals(), std::vector<std::string>{}) << "the service refused a request of the app";
        service->stop();
        for (const char* name : {"CORVEL_API_HOST", "CORVEL_RESERVE_HOST", "CORVEL_TRUSTED_CA"}) unsetenv(name);
        lab.reset();
        std::error_code ignored;
        std::filesystem::remove_all(labFolder, ignored);
    }

    // corvel-vpn in the client namespace (after prefix, a program that execs
    // it), on the main screen and driven through its control socket.
    void startApp(const std::vector<std::string>& prefix = {}) {
        auto argv = prefix;
        argv.push_back(CORVEL_APP_PATH);
        app = std::make_unique<NamespaceProcess>(lab->client(), argv, labFolder / "app-output.txt");
        ASSERT_TRUE(app->started());
        client = std::make_unique<ControlClient>(ControlServer::defaultSocketPath());
        // The socket appears once the app has launched.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!client->connect()) {
            ASSERT_TRUE(app->running()) << app->output();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the control socket never answered";
            std::this_thread::yield();
        }
        ASSERT_TRUE(client->waitFor("MainTabBarVC", 20)) << client->lastError();
        ASSERT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 15)) << client->lastError();
    }
    void swipe(double dx) {
        ASSERT_TRUE(client->drag("mainStatusControl", dx, 0, 0.6)) << client->lastError() << "\n" << client->dump().value_or("");
    }
    void connect() {
        swipe(150);
        ASSERT_TRUE(client->waitFor("\"Protected\"", 30)) << client->lastError() << "\n" << app->output();
        settle();
    }
    // The control takes a swipe again once its animation has played to its rest.
    void settle() {
        ASSERT_TRUE(client->waitFor("id=statusVPNAnimation animation=loaded playing=false", 15)) << client->lastError();
    }
    // The control back at off, as after a failure or a disconnect.
    void expectOff() {
        EXPECT_TRUE(client->waitFor("\"Not protected\"", 30)) << client->lastError();
        EXPECT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 30)) << client->lastError();
        settle();
    }

    std::vector<pid_t> openVPNProcesses() {
        std::vector<pid_t> found;
        std::error_code error;
        for (pid_t pid : lab->namespaces().processes(Side::client))
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
                Subprocess::systemProgram("openvpn"))
                found.push_back(pid);
        return found;
    }
    bool noOpenVPNLeft() {
        // openvpn leaves on its own once asked or orphaned; this waits for that event.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!openVPNProcesses().empty()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    }
    bool killSwitchTable() {
        return lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()) !=
               std::string::npos;
    }
    bool reaches(const std::string& address) { return lab->fetch(address, 1).has_value(); }
    void killOpenVPN() {
        const auto running = openVPNProcesses();
        ASSERT_EQ(running.size(), 1u);
        ::kill(running.front(), SIGKILL);
    }
    void quit() {
        ASSERT_TRUE(client->quit());
        client->close();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (app->running()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the app did not quit";
            std::this_thread::yield();
        }
    }

    std::filesystem::path labFolder;
    std::unique_ptr<OpenVPNLab> lab;
    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<NamespaceProcess> app;
    std::unique_ptr<ControlClient> client;
};

TEST_F(OpenVPNTunnelTest, TheInsideHostAnswersOnlyWhileProtected) {
    startApp();
    EXPECT_FALSE(reaches(OpenVPNLab::insideAddress)) << "reached before the swipe";
    connect();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
    ASSERT_EQ(service->requests("server.get.no_auth").size(), 1u);

    // openvpn's own log is the tunnel's debug log, which the app now writes into too.
    const auto logs = readText(Paths::userDefaultsFile());
    const auto debugLog = Paths::appGroup() / "logsCorvelPellik.txt";
    EXPECT_NE(logs.find(debugLog.filename().string()), std::string::npos) << "kLogs is not the tunnel's log";
    EXPECT_NE(readText(debugLog).find("Initialization Sequence Completed"), std::string::npos);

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
    EXPECT_FALSE(reaches(OpenVPNLab::insideAddress)) << "reached after the swipe back";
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
    EXPECT_NE(readText(Paths::appGroup() / "logsCorvelPellik.txt").find("AUTH_FAILED"), std::string::npos);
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
    EXPECT_FALSE(reaches(OpenVPNLab::outsideAddress)) << "traffic left outside the tunnel";

    killOpenVPN();
    expectOff();
    EXPECT_FALSE(reaches(OpenVPNLab::outsideAddress)) << "the kill switch fell with the tunnel";
    EXPECT_FALSE(reaches(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reaches(NetworkNamespaces::serverAddress)) << "the VPN server itself must stay reachable";

    // The tunnel comes back through it; switched off, everything goes.
    connect();
    EXPECT_TRUE(reaches(OpenVPNLab::insideAddress));
    EXPECT_FALSE(reaches(OpenVPNLab::outsideAddress));
    swipe(-150);
    expectOff();
    EXPECT_FALSE(killSwitchTable());
    EXPECT_TRUE(reaches(OpenVPNLab::outsideAddress));

    // A crash while the switch holds: openvpn dies with the app, and the next start lifts the switch.
    connect();
    killOpenVPN();
    expectOff();
    client.reset();
    app->signal(SIGKILL);
    app->stop();
    EXPECT_TRUE(noOpenVPNLeft());
    EXPECT_TRUE(killSwitchTable());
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
    EXPECT_NE(readText(Paths::appGroup() / "logsCorvelPellik.txt").find("CAP_NET_ADMIN"), std::string::npos);
    quit();
}

}  // namespace
