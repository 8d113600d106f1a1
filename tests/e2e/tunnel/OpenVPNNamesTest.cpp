// Names over the OpenVPN road on a desktop with systemd-resolved: the app,
// its tunnel and getent run in the client namespace of a lab and in a
// sandbox there running the real resolved (see ResolvedSandbox). A name
// server on the LAN side is the client's own, as a network manager sets it;
// another behind the tunnel, pushed by the VPN server, answers the same name
// with another address. Which one answered is read from the address getent
// (or a query straight to the LAN's server) gets and from the queries each
// server counted.
#include <signal.h>

#include "OpenVPNRoadTest.h"
#include "foundation/Paths.h"
#include "netns/HttpProbe.h"
#include "netns/NameQuery.h"
#include "netns/NamespaceNameServer.h"
#include "netns/ResolvedSandbox.h"
#include "networkextension/KillSwitch.h"
#include "openvpn/NameServerRedirect.h"
#include "support/TextFiles.h"

namespace {
constexpr const char* name = "portal.corvel-lab.example";
constexpr const char* lanAnswer = "198.51.100.77";
constexpr const char* tunnelAnswer = "192.0.2.77";
// The LAN hands out a search domain of its own, or one as wide as "com".
constexpr const char* lanDomains[] = {"corvel-lab.example", "example"};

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
        // DNS over TLS at the LAN's resolver: any answer shows it was reached.
        lanTls = std::make_unique<NamespaceHttpHost>(server, OpenVPNLab::outsideAddress, 853, "reached");
        ASSERT_TRUE(lanTls->listening());
        std::string why;
        resolved = ResolvedSandbox::make(lab->namespaces(), labFolder / "resolved", &why);
        ASSERT_TRUE(resolved) << why;
        ASSERT_TRUE(resolved->useLanResolver(OpenVPNLab::outsideAddress));
    }
    void TearDown() override {
        client.reset();
        app.reset();
        resolved.reset();
        lanTls.reset();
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
    // The search domain the LAN hands out, as a network manager gives it to resolved ("": none).
    void useLanDomain(const std::string& domain) {
        ASSERT_TRUE(resolved->resolvectl({"domain", ResolvedSandbox::lanInterface, domain}).succeeded());
    }
    std::string askTheLan(NameQuery::Transport transport) {
        return NameQuery::address(lab->client(), OpenVPNLab::outsideAddress, name, transport).value_or("");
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
        const auto log = [] { return readText(Paths::appGroup() / "logsCorvelPellik.txt"); };
        EXPECT_EQ(lookUp(), tunnelAnswer) << tunnelLink() << log();
        for (const char* domain : lanDomains) {
            useLanDomain(domain);
            EXPECT_EQ(lookUp(), tunnelAnswer) << "with the LAN's search domain " << domain;
        }
        useLanDomain("");
        EXPECT_EQ(askTheLan(NameQuery::Transport::udp), tunnelAnswer);
        EXPECT_EQ(askTheLan(NameQuery::Transport::tcp), tunnelAnswer);
        EXPECT_EQ(lanServer->queries(name), lanQueries) << "a name left beside the tunnel";
        EXPECT_GE(tunnelServer->queries(name), tunnelQueries + 5);
        EXPECT_EQ(HttpProbe::get(lab->client(), OpenVPNLab::outsideAddress, 853, "/", 1), std::nullopt)
            << "DNS over TLS left beside the tunnel";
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
        EXPECT_EQ(lookUp(), lanAnswer) << tunnelLink();
        useLanDomain(lanDomains[0]);
        EXPECT_EQ(lookUp(), lanAnswer);
        useLanDomain("");
        EXPECT_EQ(askTheLan(NameQuery::Transport::tcp), lanAnswer);
        EXPECT_GE(lanServer->queries(name), lanQueries + 3);
    }

    std::unique_ptr<NamespaceNameServer> lanServer;
    std::unique_ptr<NamespaceNameServer> tunnelServer;
    std::unique_ptr<NamespaceHttpHost> lanTls;
    std::unique_ptr<ResolvedSandbox> resolved;
};

TEST_F(OpenVPNNamesTest, WhileProtectedNamesGoToThePushedServerAndAfterwardsBackToTheLan) {
    startApp();
    expectNamesFromTheLan();
    connect();
    EXPECT_NE(readText(Paths::appGroup() / "logsCorvelPellik.txt")
                  .find("Every name query goes to the pushed name servers, through the tunnel."),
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
    const auto log = readText(Paths::appGroup() / "logsCorvelPellik.txt");
    EXPECT_NE(log.find("systemd-resolved was not told of the pushed name servers: "), std::string::npos) << log;
    expectNamesThroughTheTunnel();
    EXPECT_EQ(tunnelLink().find(std::string("DNS Servers: ") + OpenVPNLab::insideAddress), std::string::npos);
    disconnect();
    expectNamesFromTheLan();
    ASSERT_TRUE(client->quit());
}

}  // namespace
