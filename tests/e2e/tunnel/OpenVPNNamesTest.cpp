// Names over the OpenVPN road on a desktop with systemd-resolved: the app,
// its tunnel and getent run in the client namespace of a lab and in a
// sandbox there running the real resolved (see ResolvedSandbox). A name
// server on the LAN side is the client's own, as a network manager sets it;
// another behind the tunnel, pushed by the VPN server, answers the same name
// with another address. Which one answered is read from the address getent
// prints and from the queries each server counted.
#include <signal.h>

#include "OpenVPNRoadTest.h"
#include "foundation/Paths.h"
#include "netns/NamespaceNameServer.h"
#include "netns/ResolvedSandbox.h"
#include "networkextension/KillSwitch.h"
#include "support/TextFiles.h"

namespace {
constexpr const char* name = "portal.corvel-lab.example";
constexpr const char* lanAnswer = "198.51.100.77";
constexpr const char* tunnelAnswer = "192.0.2.77";

class OpenVPNNamesTest : public OpenVPNRoadTest {
protected:
    void SetUp() override {
        OpenVPNRoadTest::SetUp();
        if (HasFatalFailure()) return;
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
        std::string why;
        resolved = ResolvedSandbox::make(lab->namespaces(), labFolder / "resolved", &why);
        ASSERT_TRUE(resolved) << why;
        ASSERT_TRUE(resolved->useLanResolver(OpenVPNLab::outsideAddress));
    }
    void TearDown() override {
        client.reset();
        app.reset();
        resolved.reset();
        lanServer.reset();
        tunnelServer.reset();
        OpenVPNRoadTest::TearDown();
    }

    // corvel-vpn in the client namespace, and in the resolver's sandbox unless told otherwise.
    void startApp(bool withResolved = true) {
        OpenVPNRoadTest::startApp(withResolved ? resolved->enter() : std::vector<std::string>{});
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
            ::poll(nullptr, 0, 20);
        }
    }
    void expectNamesFromTheLan() {
        const int lanQueries = lanServer->queries(name);
        EXPECT_EQ(lookUp(), lanAnswer) << tunnelLink();
        EXPECT_GT(lanServer->queries(name), lanQueries);
    }

    std::unique_ptr<NamespaceNameServer> lanServer;
    std::unique_ptr<NamespaceNameServer> tunnelServer;
    std::unique_ptr<ResolvedSandbox> resolved;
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
    ASSERT_TRUE(noOpenVPNLeft()) << "openvpn outlived the app";
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();
}

TEST_F(OpenVPNNamesTest, WithTheKillSwitchNamesResolveThroughTheTunnelOnly) {
    UserDefaultsHelper::shared().setKillSwitchEnabled(true);
    startApp();
    expectNamesFromTheLan();
    connect();
    ASSERT_TRUE(killSwitchTable());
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
