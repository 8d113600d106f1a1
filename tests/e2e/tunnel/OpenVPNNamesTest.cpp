// Names over the OpenVPN road on a desktop with systemd-resolved: the app,
// its tunnel and getent run in the client namespace of a lab and in a
// sandbox there running the real resolved (see ResolvedSandbox). A name
// server on the LAN side is the client's own, as a network manager sets it;
// another behind the tunnel, pushed by the VPN server, answers the same name
// with another address. Which one answered is read from the address getent
// prints and from the queries each server counted.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "netns/NamespaceNameServer.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "netns/ResolvedSandbox.h"
#include "networkextension/KillSwitch.h"
#include "service/ServiceStandIn.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using Side = NetworkNamespaces::Side;

constexpr const char* name = "portal.corvel-lab.example";
constexpr const char* lanAnswer = "198.51.100.77";
constexpr const char* tunnelAnswer = "192.0.2.77";

class OpenVPNNamesTest : public CorvelTest {
protected:
    void SetUp() override {
        labFolder = env.root().string() + "-lab";
        std::string why;
        lab = OpenVPNLab::make(labFolder, TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        const auto& server = lab->namespaces().name(Side::server);
        // The LAN's resolver is not the VPN server, whose address the kill switch lets through.
        lanServer = std::make_unique<NamespaceNameServer>(server, OpenVPNLab::outsideAddress,
                                                          std::map<std::string, std::string>{{name, lanAnswer}},
                                                          labFolder / "lan-dns.log");
        tunnelServer = std::make_unique<NamespaceNameServer>(server, OpenVPNLab::insideAddress,
                                                             std::map<std::string, std::string>{{name, tunnelAnswer}},
                                                             labFolder / "tunnel-dns.log");
        ASSERT_TRUE(lanServer->listening()) << lanServer->output();
        ASSERT_TRUE(tunnelServer->listening()) << tunnelServer->output();
        resolved = ResolvedSandbox::make(lab->namespaces(), labFolder / "resolved", &why);
        ASSERT_TRUE(resolved) << why;
        ASSERT_TRUE(resolved->useLanResolver(OpenVPNLab::outsideAddress));

        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, labFolder / "service", {}, {}});
        {
            NamespaceScope inside(lab->client());
            ASSERT_TRUE(inside.entered());
            ASSERT_TRUE(service->start());
        }
        service->catalog().setOpenVPNServer(lab->profile());
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        auto& settings = UserDefaultsHelper::shared();
        settings.setPrivacyShowed(true);
        settings.setOnboardingFinished(true);
        settings.setServerId("1");
    }
    void TearDown() override {
        client.reset();
        app.reset();
        if (service) service->stop();
        for (const char* variable : {"CORVEL_API_HOST", "CORVEL_RESERVE_HOST", "CORVEL_TRUSTED_CA"}) unsetenv(variable);
        resolved.reset();
        lanServer.reset();
        tunnelServer.reset();
        lab.reset();
        std::error_code ignored;
        std::filesystem::remove_all(labFolder, ignored);
    }

    // corvel-vpn in the client namespace (and the resolver's sandbox), on the main screen.
    void startApp(bool withResolved = true) {
        auto argv = withResolved ? resolved->enter() : std::vector<std::string>{};
        argv.push_back(CORVEL_APP_PATH);
        app = std::make_unique<NamespaceProcess>(lab->client(), argv, labFolder / "app-output.txt");
        ASSERT_TRUE(app->started());
        client = std::make_unique<ControlClient>(ControlServer::defaultSocketPath());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!client->connect()) {
            ASSERT_TRUE(app->running()) << app->output();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the control socket never answered";
            std::this_thread::yield();
        }
        ASSERT_TRUE(client->waitFor("MainTabBarVC", 20)) << client->lastError();
        ASSERT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 15)) << client->lastError();
    }
    void swipe(double dx) { ASSERT_TRUE(client->drag("mainStatusControl", dx, 0, 0.6)) << client->lastError(); }
    void settle() {
        ASSERT_TRUE(client->waitFor("id=statusVPNAnimation animation=loaded playing=false", 15)) << client->lastError();
    }
    void connect() {
        swipe(150);
        ASSERT_TRUE(client->waitFor("\"Protected\"", 30)) << client->lastError() << "\n" << app->output();
        settle();
    }
    void disconnect() {
        swipe(-150);
        ASSERT_TRUE(client->waitFor("\"Not protected\"", 30)) << client->lastError();
        ASSERT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 30)) << client->lastError();
        settle();
    }
    bool openVPNRuns() {
        std::error_code error;
        for (pid_t pid : lab->namespaces().processes(Side::client))
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
                Subprocess::systemProgram("openvpn"))
                return true;
        return false;
    }
    // What the name resolves to for a program in the client namespace, asked
    // afresh (resolved's cache emptied first); empty when it does not resolve.
    std::string lookUp() {
        EXPECT_TRUE(resolved->resolvectl({"flush-caches"}).succeeded());
        const auto answer = resolved->run({"getent", "hosts", name});
        return answer.succeeded() ? answer.output.substr(0, answer.output.find_first_of(" \t")) : std::string();
    }
    std::string tunnelLink() { return resolved->resolvectl({"status", KillSwitch::interfaceName()}).output; }
    // Through the tunnel's server only: the LAN's counts nothing meanwhile.
    void expectNamesThroughTheTunnel() {
        const int lanQueries = lanServer->queries(name);
        const int tunnelQueries = tunnelServer->queries(name);
        EXPECT_EQ(lookUp(), tunnelAnswer) << tunnelLink() << readText(Paths::appGroup() / "logsCorvelPellik.txt");
        EXPECT_EQ(lookUp(), tunnelAnswer);
        EXPECT_EQ(lanServer->queries(name), lanQueries) << "a name left beside the tunnel";
        EXPECT_GT(tunnelServer->queries(name), tunnelQueries);
        const auto link = tunnelLink();
        EXPECT_NE(link.find(std::string("DNS Servers: ") + OpenVPNLab::insideAddress), std::string::npos) << link;
        EXPECT_NE(link.find("DNS Domain: ~."), std::string::npos) << link;
        EXPECT_NE(resolved->resolvectl({"status"}).output.find("(" + KillSwitch::interfaceName() + ")"),
                  std::string::npos);
    }
    // resolved forgets the tunnel's link, and what it was given for it, once the link is gone.
    void expectTunnelLinkForgotten() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        const auto link = "(" + KillSwitch::interfaceName() + ")";
        while (resolved->resolvectl({"status"}).output.find(link) != std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << tunnelLink();
            std::this_thread::yield();
        }
    }
    void expectNamesFromTheLan() {
        const int lanQueries = lanServer->queries(name);
        EXPECT_EQ(lookUp(), lanAnswer) << tunnelLink();
        EXPECT_GT(lanServer->queries(name), lanQueries);
    }

    std::filesystem::path labFolder;
    std::unique_ptr<OpenVPNLab> lab;
    std::unique_ptr<NamespaceNameServer> lanServer;
    std::unique_ptr<NamespaceNameServer> tunnelServer;
    std::unique_ptr<ResolvedSandbox> resolved;
    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<NamespaceProcess> app;
    std::unique_ptr<ControlClient> client;
};

TEST_F(OpenVPNNamesTest, WhileProtectedNamesGoToThePushedServerAndAfterwardsBackToTheLan) {
    startApp();
    expectNamesFromTheLan();
    connect();
    EXPECT_NE(readText(Paths::appGroup() / "logsCorvelPellik.txt").find("The pushed name servers answer every name"),
              std::string::npos);
    expectNamesThroughTheTunnel();
    disconnect();
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();

    // A crash leaves nothing: openvpn goes with the app, resolved forgets the link with it.
    connect();
    expectNamesThroughTheTunnel();
    client.reset();
    app->signal(SIGKILL);
    app->stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openVPNRuns()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "openvpn outlived the app";
        std::this_thread::yield();
    }
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();
}

TEST_F(OpenVPNNamesTest, WithTheKillSwitchNamesResolveThroughTheTunnelOnly) {
    UserDefaultsHelper::shared().setKillSwitchEnabled(true);
    startApp();
    expectNamesFromTheLan();
    connect();
    ASSERT_NE(lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()),
              std::string::npos);
    expectNamesThroughTheTunnel();
    disconnect();
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();
    ASSERT_TRUE(client->quit());
}

// Outside the sandbox no resolved serves the client namespace: the tunnel
// works, and its log says that names are looked up as before.
TEST_F(OpenVPNNamesTest, WithoutResolvedTheTunnelsLogSaysThePushedServersWereNotApplied) {
    startApp(false);
    connect();
    const auto log = readText(Paths::appGroup() / "logsCorvelPellik.txt");
    EXPECT_NE(log.find("Pushed name servers were not applied: "), std::string::npos) << log;
    EXPECT_EQ(log.find("The pushed name servers answer every name"), std::string::npos);
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
    disconnect();
    ASSERT_TRUE(client->quit());
}

}  // namespace
