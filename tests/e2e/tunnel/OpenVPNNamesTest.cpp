// Names over the OpenVPN road on a desktop with systemd-resolved (see
// OpenVPNNamesRoadTest), as root: getent, or a query straight to the LAN's
// server, asks while the app says "Protected", through the tunnel's life.
#include <signal.h>

#include "OpenVPNNamesRoadTest.h"
#include "netns/ConnectProbe.h"
#include "networkextension/KillSwitch.h"
#include "openvpn/NameServerRedirect.h"

namespace {
constexpr const char* name = "portal.corvel-lab.example";
// The LAN hands out a search domain of its own, or one as wide as "com".
constexpr const char* lanDomains[] = {"corvel-lab.example", "example"};

class OpenVPNNamesTest : public OpenVPNNamesRoadTest {
protected:
    OpenVPNNamesTest() : OpenVPNNamesRoadTest({name}) {}
    void SetUp() override {
        OpenVPNNamesRoadTest::SetUp();
        if (HasFatalFailure()) return;
        // DNS over TLS at the LAN's resolver: a connect that is not refused shows it was reached.
        lanTls = std::make_unique<NamespaceHttpHost>(lab->namespaces().name(Side::server), OpenVPNLab::outsideAddress,
                                                     853, "reached");
        ASSERT_TRUE(lanTls->listening());
    }
    void TearDown() override {
        lanTls.reset();
        OpenVPNNamesRoadTest::TearDown();
    }

    // corvel-vpn in the client namespace, and in the resolver's sandbox unless told otherwise.
    void startApp(bool withResolved = true) {
        OpenVPNRoadTest::startApp(withResolved ? resolved->enter() : std::vector<std::string>{});
    }
    // The search domain the LAN hands out, as a network manager gives it to resolved ("": none).
    void useLanDomain(const std::string& domain) {
        ASSERT_TRUE(resolved->resolvectl({"domain", ResolvedSandbox::lanInterface, domain}).succeeded());
    }
    std::string tunnelLink() { return resolved->resolvectl({"status", KillSwitch::interfaceName()}).output; }
    bool redirectTable() {
        return lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(OpenVPN::NameServerRedirect::tableName()) !=
               std::string::npos;
    }
    // Through the tunnel's server only, asked through resolved (also under
    // the LAN's search domain) or straight at the LAN's server over UDP and
    // TCP: the LAN's counts nothing meanwhile, and DNS over TLS does not reach it.
    void expectNamesThroughTheTunnel() {
        const int lanQueries = lanServer->queries(name);
        const int tunnelQueries = tunnelServer->queries(name);
        EXPECT_EQ(lookUp(name), tunnelAnswer) << tunnelLink() << tunnelLog();
        for (const char* domain : lanDomains) {
            useLanDomain(domain);
            EXPECT_EQ(lookUp(name), tunnelAnswer) << "with the LAN's search domain " << domain;
        }
        useLanDomain("");
        EXPECT_EQ(askTheLan(name, NameQuery::Transport::udp), tunnelAnswer);
        EXPECT_EQ(askTheLan(name, NameQuery::Transport::tcp), tunnelAnswer);
        EXPECT_EQ(lanServer->queries(name), lanQueries) << "a name left beside the tunnel";
        EXPECT_GE(tunnelServer->queries(name), tunnelQueries + 5);
        const int tls = ConnectProbe::attempt(lab->client(), OpenVPNLab::outsideAddress, 853);
        EXPECT_TRUE(ConnectProbe::refused(tls)) << "DNS over TLS beside the tunnel: " << std::strerror(tls);
        EXPECT_TRUE(redirectTable());
    }
    // resolved itself asks the pushed server, for every name.
    void expectResolvedTold() {
        const auto link = tunnelLink();
        EXPECT_NE(link.find(std::string("DNS Servers: ") + OpenVPNLab::insideAddress), std::string::npos) << link;
        EXPECT_NE(link.find("DNS Domain: ~."), std::string::npos) << link;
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
    // As before the tunnel: the LAN's server answers, also under its search domain.
    void expectNamesFromTheLan() {
        const int lanQueries = lanServer->queries(name);
        EXPECT_FALSE(redirectTable());
        EXPECT_EQ(lookUp(name), lanAnswer) << tunnelLink();
        useLanDomain(lanDomains[0]);
        EXPECT_EQ(lookUp(name), lanAnswer);
        useLanDomain("");
        EXPECT_EQ(askTheLan(name, NameQuery::Transport::tcp), lanAnswer);
        EXPECT_GE(lanServer->queries(name), lanQueries + 3);
    }

    std::unique_ptr<NamespaceHttpHost> lanTls;
};

TEST_F(OpenVPNNamesTest, WhileProtectedNamesGoToThePushedServerAndAfterwardsBackToTheLan) {
    startApp();
    expectNamesFromTheLan();
    connect();
    EXPECT_NE(tunnelLog().find("Every name query goes to the pushed name servers, through the tunnel."),
              std::string::npos);
    expectNamesThroughTheTunnel();
    expectResolvedTold();
    disconnect();
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();

    // A crash leaves nothing: openvpn goes with the app, the redirect with its
    // socket, and resolved forgets the link with it.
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
    expectResolvedTold();
    disconnect();
    expectTunnelLinkForgotten();
    expectNamesFromTheLan();
    ASSERT_TRUE(client->quit());
}

// Outside the sandbox the app does not reach resolved, as when resolved
// refuses it (a user with the capability, not root): the tunnel's log says
// so, and every name still goes through the tunnel, resolved's included.
TEST_F(OpenVPNNamesTest, WhereResolvedIsNotToldNamesStillGoThroughTheTunnel) {
    startApp(false);
    connect();
    EXPECT_NE(tunnelLog().find("systemd-resolved was not told of the pushed name servers: "), std::string::npos)
        << tunnelLog();
    expectNamesThroughTheTunnel();
    EXPECT_EQ(tunnelLink().find(std::string("DNS Servers: ") + OpenVPNLab::insideAddress), std::string::npos);
    disconnect();
    expectNamesFromTheLan();
    ASSERT_TRUE(client->quit());
}

// The VPN server by name, which only the LAN's name server answers, and the
// kill switch off: while the app says "Protected" no name leaves beside the
// tunnel, neither by the LAN's multicast names nor while openvpn reconnects
// to a server that restarted (openvpn asks for its server's name once, before
// the tunnel), nor to a pushed name server the tunnel does not route.
TEST_F(OpenVPNNamesTest, NoNameLeavesBesideTheTunnelThroughRestartsOrByTheLansMulticastNames) {
    serveTheVPNServerByName();
    startApp();
    expectThePrinter(true);
    connect();
    EXPECT_GE(lanServer->queries(vpnName), 1) << "the VPN server's name was looked up before the tunnel";
    expectThePrinter(false);
    expectNoNameInTheClearToAPushedServerBesideTheTunnel();
    expectNoNameBesideTheTunnelThroughARestart();
    disconnect();
    ASSERT_TRUE(client->quit());
}

}  // namespace
