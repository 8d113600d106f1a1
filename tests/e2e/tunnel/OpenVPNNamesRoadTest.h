// The OpenVPN road (see OpenVPNRoadTest) on a desktop's LAN, as a DNS leak
// test looks at it: the real systemd-resolved in a sandbox of the client
// namespace (see ResolvedSandbox), the LAN's name server beside the VPN
// server (the client's own, as a network manager sets it), another behind the
// tunnel, pushed by the VPN server, answering the same names with another
// address, and a printer on the LAN answering for its name by LLMNR and mDNS.
// Which one answered is read from the address a lookup gets and from the
// queries each counted. Shared by the tunnel's name tests, as root and as a
// desktop user.
#pragma once

#include <sys/socket.h>

#include <map>
#include <string>
#include <vector>

#include "OpenVPNRoadTest.h"
#include "foundation/Paths.h"
#include "netns/MulticastNameQuery.h"
#include "netns/MulticastNameResponder.h"
#include "netns/NameQuery.h"
#include "netns/NamespaceNameServer.h"
#include "netns/ResolvedSandbox.h"
#include "support/TextFiles.h"

class OpenVPNNamesRoadTest : public OpenVPNRoadTest {
protected:
    static constexpr const char* lanAnswer = "198.51.100.77";
    static constexpr const char* tunnelAnswer = "192.0.2.77";
    // The VPN server's name, which only the LAN's name server answers.
    static constexpr const char* vpnName = "vpn.corvel-lab.example";
    static constexpr const char* printerName = "printer";

    // names: those both name servers answer.
    explicit OpenVPNNamesRoadTest(std::vector<std::string> names) : names_(std::move(names)) {}

    void SetUp() override {
        OpenVPNRoadTest::SetUp();
        if (HasFatalFailure()) return;
        std::map<std::string, std::string> lanNames{{vpnName, NetworkNamespaces::serverAddress}}, tunnelNames;
        for (const auto& name : names_) {
            lanNames[name] = lanAnswer;
            tunnelNames[name] = tunnelAnswer;
        }
        const auto& server = lab->namespaces().name(Side::server);
        // The LAN's resolver is not the VPN server, whose address the kill switch lets through.
        lanServer = std::make_unique<NamespaceNameServer>(server, OpenVPNLab::outsideAddress, lanNames,
                                                          labFolder / "lan-dns.log");
        tunnelServer = std::make_unique<NamespaceNameServer>(server, OpenVPNLab::insideAddress, tunnelNames,
                                                             labFolder / "tunnel-dns.log");
        ASSERT_TRUE(lanServer->listening()) << lanServer->output();
        ASSERT_TRUE(tunnelServer->listening()) << tunnelServer->output();
        printer = std::make_unique<MulticastNameResponder>(
            server, "veth0",
            std::map<std::string, std::string>{{printerName, lanAnswer},
                                               {std::string(printerName) + ".local", lanAnswer}});
        ASSERT_EQ(printer->failure(), "");
        std::string why;
        resolved = ResolvedSandbox::make(lab->namespaces(), labFolder / "resolved", &why);
        ASSERT_TRUE(resolved) << why;
        ASSERT_TRUE(resolved->useLanResolver(OpenVPNLab::outsideAddress));
    }
    void TearDown() override {
        client.reset();
        app.reset();
        resolved.reset();
        printer.reset();
        lanServer.reset();
        tunnelServer.reset();
        OpenVPNRoadTest::TearDown();
    }

    // The service hands out the VPN server by name, which only the LAN's name server answers.
    void serveTheVPNServerByName() {
        auto profile = lab->profile();
        profile.host = vpnName;
        service->catalog().setOpenVPNServer(profile);
    }
    // What name resolves to for a program in the client namespace, asked
    // afresh (resolved's cache emptied first); empty when it does not
    // resolve. With seconds, the program asks for IPv4 alone and waits that
    // long for resolved; else as glibc does.
    std::string lookUp(const std::string& name, int seconds = 0) {
        EXPECT_TRUE(resolved->resolvectl({"flush-caches"}).succeeded());
        std::vector<std::string> argv{"getent", "hosts", name};
        if (seconds > 0)
            argv = {"env", "RES_OPTIONS=timeout:" + std::to_string(seconds) + " attempts:1", "getent", "ahostsv4",
                    name};
        const auto answer = resolved->run(argv);
        return answer.succeeded() ? answer.output.substr(0, answer.output.find_first_of(" \t")) : std::string();
    }
    // Straight at the LAN's name server, as a program with its own resolver asks.
    std::string askTheLan(const std::string& name, NameQuery::Transport transport, int seconds = 3) {
        return NameQuery::address(lab->client(), OpenVPNLab::outsideAddress, name, transport, seconds).value_or("");
    }
    std::string tunnelLog() { return readText(Paths::appGroup() / "logsCorvelPellik.txt"); }

    // The printer answers, or (protected) is never asked: by LLMNR, as
    // resolved asks for a single label, and straight at the groups of LLMNR
    // and mDNS (IPv4 and IPv6), whose queries are refused as they are sent.
    void expectThePrinter(bool answers) {
        const int heard = printer->queries(printerName) + printer->queries(std::string(printerName) + ".local");
        EXPECT_EQ(lookUp(printerName, 1), answers ? lanAnswer : "");
        for (const auto& name : {std::string(printerName), std::string(printerName) + ".local"}) {
            SCOPED_TRACE(name);
            const auto protocol =
                name == printerName ? MulticastNameQuery::Protocol::llmnr : MulticastNameQuery::Protocol::mdns;
            for (int family : {AF_INET, AF_INET6}) {
                const auto outcome =
                    MulticastNameQuery::ask(lab->client(), ResolvedSandbox::lanInterface, protocol, family, name);
                EXPECT_EQ(outcome.address, answers ? std::optional<std::string>(lanAnswer) : std::nullopt) << family;
                if (!answers) {
                    EXPECT_EQ(outcome.refusal, EPERM) << family << ": refused as it is sent";
                }
            }
        }
        const int now = printer->queries(printerName) + printer->queries(std::string(printerName) + ".local");
        if (answers) {
            EXPECT_GT(now, heard);
        } else {
            EXPECT_EQ(now, heard) << "the printer on the LAN was asked while protected";
        }
    }

    // The VPN server, restarted, pushes its own address as the name server,
    // which the tunnel does not route: it is left out, said in the tunnel's
    // log, and no name query crosses the LAN in the clear (counted where the
    // LAN comes in); names do not resolve instead.
    void expectNoNameInTheClearToAPushedServerBesideTheTunnel() {
        ASSERT_TRUE(lab->countLanNames());
        const auto sofar = app->output().size();
        std::string why;
        ASSERT_TRUE(lab->restartPushing({}, &why, NetworkNamespaces::serverAddress)) << why;
        ASSERT_TRUE(app->waitForOutput("VPNStatusDidChange: connected", 60, sofar)) << app->output();
        EXPECT_NE(
            tunnelLog().find("Pushed option left out: dhcp-option DNS 198.51.100.1: the tunnel does not route it"),
            std::string::npos)
            << tunnelLog();
        const auto& name = names_.front();
        EXPECT_EQ(lookUp(name, 1), "");
        EXPECT_EQ(askTheLan(name, NameQuery::Transport::udp, 1), "");
        EXPECT_EQ(lab->lanNames(), 0) << "a name query crossed the LAN in the clear";
        EXPECT_TRUE(client->waitFor("\"Protected\"", 1));
    }

    // The VPN server gone while connected, then back pushing its name server
    // behind the tunnel: until the tunnel is back, the screen says
    // "Protected" and no name reaches the LAN's name server (nor does openvpn
    // ask it for its server's name); names resolve through the tunnel
    // afterwards.
    void expectNoNameBesideTheTunnelThroughARestart() {
        const auto& name = names_.front();
        const int lanQueries = lanServer->queries(name);
        const int vpnLookups = lanServer->queries(vpnName);
        const auto sofar = app->output().size();
        lab->killServer();
        ASSERT_TRUE(app->waitForOutput("VPNStatusDidChange: connecting", 20, sofar)) << app->output();
        for (int i = 0; i < 3; ++i)
            EXPECT_NE(lookUp(name, 1), lanAnswer) << "the LAN answered before the tunnel was back";
        EXPECT_EQ(askTheLan(name, NameQuery::Transport::udp, 1), "");
        EXPECT_EQ(lanServer->queries(name), lanQueries) << "a name left beside the tunnel while it reconnected";
        EXPECT_TRUE(client->waitFor("\"Protected\"", 1)) << "the label changed while reasserting";
        std::string why;
        ASSERT_TRUE(lab->restartPushing({}, &why)) << why;
        ASSERT_TRUE(app->waitForOutput("VPNStatusDidChange: connected", 60, sofar)) << app->output();
        EXPECT_EQ(lookUp(name), tunnelAnswer) << tunnelLog();
        EXPECT_EQ(lanServer->queries(name), lanQueries);
        EXPECT_EQ(lanServer->queries(vpnName), vpnLookups) << "openvpn looked its server's name up beside the tunnel";
    }

    std::unique_ptr<NamespaceNameServer> lanServer;
    std::unique_ptr<NamespaceNameServer> tunnelServer;
    std::unique_ptr<MulticastNameResponder> printer;
    std::unique_ptr<ResolvedSandbox> resolved;

private:
    std::vector<std::string> names_;
};
