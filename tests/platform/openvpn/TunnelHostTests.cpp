// The OpenVPN tunnel host against a real OpenVPN server, each case in
// network namespaces of its own: openvpn runs in the client namespace (the
// host is started from a thread inside it), the server in the server
// namespace. Needs root, as CI runs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>

#include "foundation/DataFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "netns/ConnectProbe.h"
#include "netns/MulticastNameQuery.h"
#include "netns/MulticastNameResponder.h"
#include "netns/NameQuery.h"
#include "netns/NamespaceNameServer.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/Keychain.h"
#include "openvpn/NameServerRedirect.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/VPNManager.h"
#include "support/DataRootScan.h"
#include "support/LoweredCapabilities.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "TunnelHostLabTest.h"

namespace {
using namespace OpenVPN;
using Side = NetworkNamespaces::Side;

bool processRuns(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0; }

class TunnelHostTest : public TunnelHostLabTest {
protected:
    // Like an app's, a descriptor without close-on-exec, made first: at the
    // lowest number a child may get beside its own three and the folder (3).
    void SetUp() override {
        ASSERT_EQ(::pipe(inheritable), 0);
        ASSERT_LE(inheritable[0], 4);
        TunnelHostLabTest::SetUp();
    }
    void TearDown() override {
        TunnelHostLabTest::TearDown();
        ::close(inheritable[0]);
        ::close(inheritable[1]);
    }
    int inheritable[2] = {-1, -1};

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

    double now() { return env.scheduler().clock().monotonic(); }
    // The next held restart of openvpn released once its back-off has passed
    // on the scheduler's clock; how long it waited, -1 when it was not held.
    double releaseNextRestart() {
        if (!env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 0; }, 20)) {
            ADD_FAILURE() << "openvpn was not held for a restart";
            return -1;
        }
        const double before = now();
        env.scheduler().runNext();
        return now() - before;
    }

    // Datagrams sent from the server namespace to a client socket, first one
    // from an address beside the VPN server, then one from the VPN server,
    // which both directions of the kill switch let through: what arrived,
    // in order, once the second did (or a few seconds passed).
    std::vector<std::string> datagramsDelivered() {
        int receiver = -1;
        lab->namespaces().inside(Side::client, [&] { receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); });
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(9797);
        ::inet_pton(AF_INET, NetworkNamespaces::clientAddress, &at.sin_addr);
        EXPECT_EQ(::bind(receiver, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
        lab->namespaces().inside(Side::server, [&] {
            for (const char* from : {OpenVPNLab::outsideAddress, NetworkNamespaces::serverAddress}) {
                const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in source{};
                source.sin_family = AF_INET;
                ::inet_pton(AF_INET, from, &source.sin_addr);
                ::bind(sender, reinterpret_cast<sockaddr*>(&source), sizeof source);
                ::sendto(sender, from, std::strlen(from), 0, reinterpret_cast<sockaddr*>(&at), sizeof at);
                ::close(sender);
            }
        });
        std::vector<std::string> arrived;
        pollfd wait{receiver, POLLIN, 0};
        while (::poll(&wait, 1, 5000) > 0) {
            char text[64];
            const ssize_t got = ::recv(receiver, text, sizeof text, 0);
            if (got <= 0) break;
            arrived.emplace_back(text, static_cast<size_t>(got));
            if (arrived.back() == NetworkNamespaces::serverAddress) break;
        }
        ::close(receiver);
        return arrived;
    }
    static std::string procText(pid_t pid, const char* what) {
        std::string text = readText("/proc/" + std::to_string(pid) + "/" + what);
        std::replace(text.begin(), text.end(), '\0', ' ');
        return text;
    }

};

TEST_F(TunnelHostTest, CarriesTrafficToTheInsideHostUntilStopped) {
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::nullopt) << "reached before the tunnel";
    struct stat pipeFile {};
    ASSERT_EQ(::fstat(inheritable[0], &pipeFile), 0);
    // At verb 7 openvpn would log the data channel's keys; the lab's server pushes it too.
    start(false, lab->profile().clientConfiguration() + "verb 7\n");
    ASSERT_TRUE(connects()) << log();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));

    // Running: the configuration has left the disk, and nothing openvpn was
    // handed shows a secret; what is left is for its user alone.
    const pid_t openvpn = host->openVPNProcess();
    ASSERT_TRUE(processRuns(openvpn));
    // It holds the app group's folder as descriptor 3, where it was told its files are, and nothing else of ours.
    const auto commandLine = procText(openvpn, "cmdline");
    EXPECT_NE(commandLine.find(" --config /proc/self/fd/3/ovpn-"), std::string::npos) << commandLine;
    EXPECT_NE(commandLine.find(" --management /proc/self/fd/3/ovpn-"), std::string::npos) << commandLine;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(openvpn) + "/fd")) {
        struct stat held {};
        ASSERT_EQ(::stat(entry.path().c_str(), &held), 0);
        EXPECT_FALSE(held.st_dev == pipeFile.st_dev && held.st_ino == pipeFile.st_ino) << "openvpn holds the app's " << entry.path();
    }
    for (const auto& name : filesOfTheTunnel()) EXPECT_EQ(name.find(".conf"), std::string::npos) << name;
    for (const char* what : {"cmdline", "environ"})
        for (const auto& secret : {password, lab->profile().clientKey.substr(30, 40), lab->profile().tlsCryptKey.substr(40, 32)})
            EXPECT_EQ(procText(openvpn, what).find(secret), std::string::npos) << what;
    EXPECT_EQ(DataRootScan::notPrivate(Paths::appGroup()), std::vector<std::string>{});
    // openvpn's own output is the tunnel's debug log, recorded where the app looks it up.
    EXPECT_NE(log().find("Initialization Sequence Completed"), std::string::npos) << log();
    // The ticket attaches that log: neither the user name nor the password is in it.
    EXPECT_NE(log().find("MANAGEMENT: CMD 'username"), std::string::npos) << "openvpn's echo is kept, masked";
    EXPECT_EQ(log().find(user), std::string::npos) << log();
    EXPECT_EQ(log().find(password), std::string::npos) << log();
    EXPECT_EQ(log().find(" KEY: "), std::string::npos) << log();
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
        std::function<void()> cleanUp = [] {};
    };
    auto unreachable = lab->profile();
    unreachable.host = OpenVPNLab::outsideAddress;  // nothing listens there for OpenVPN
    const Case cases[] = {
        // Its tun interface's name taken by another kind of link: openvpn gives up with >FATAL.
        {"a tunnel interface openvpn cannot make",
         [&] {
             ASSERT_TRUE(lab->namespaces()
                             .run(Side::client, {"ip", "link", "add", KillSwitch::interfaceName(), "type", "veth", "peer",
                                                 "name", "cvtpeer"})
                             .succeeded());
         },
         {}, [] {}, "openvpn stopped: ERROR: Cannot ioctl TUNSETIFF",
         [&] { lab->namespaces().run(Side::client, {"ip", "link", "del", KillSwitch::interfaceName()}); }},
        // A table of that name not ours: the redirect of names cannot go up, so nothing is promised.
        {"a redirect of names that cannot be put in place",
         [&] {
             ASSERT_TRUE(lab->namespaces()
                             .run(Side::client, {"nft", "add", "table", "inet", NameServerRedirect::tableName()})
                             .succeeded());
         },
         {}, [] {}, "The pushed name servers could not be put in place",
         [&] {
             EXPECT_TRUE(lab->namespaces()
                             .run(Side::client, {"nft", "delete", "table", "inet", NameServerRedirect::tableName()})
                             .succeeded())
                 << "the table in its way was left as it was";
         }},
        {"a wrong password", [&] { ASSERT_TRUE(lab->rotateCredentials()); }, {}, [] {}, "AUTH_FAILED"},
        // Refused at once; openvpn's retry waits its back-off, until the start's time-out ends it.
        {"an unreachable server", [] {}, unreachable.clientConfiguration(),
         [&] {
             EXPECT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() >= 2; }, 20))
                 << "the refused connect was retried at once";
             env.advance(TunnelHost::callBackTimeout);
         },
         "could not be reached"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        start(false, c.configuration);
        c.after();
        ASSERT_TRUE(ends());
        c.cleanUp();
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

constexpr const char* name = "portal.corvel-lab.example";
constexpr const char* lanAnswer = "198.51.100.77";
constexpr const char* tunnelAnswer = "192.0.2.77";

// Name queries, whatever resolver a program asks, go to the first name
// server the VPN server pushed, through the tunnel, from the first CONNECTED
// until the tunnel ends, while openvpn restarts too; of a hundred pushed the
// first ones are used, in the server's order, and what is refused is said in
// the tunnel's log. DNS over TLS and the LAN's multicast names (LLMNR, mDNS)
// are refused meanwhile. The VPN server is reached on port 53, as servers
// listen to pass firewalls: its own traffic keeps its way, exempted once.
TEST_F(TunnelHostTest, NameQueriesGoToTheFirstPushedServerThroughTheTunnelWhileItIsUp) {
    // After the lab's own (192.0.2.1): 99 name servers that do not answer, a broadcast one, a long domain.
    std::vector<std::string> pushes;
    for (int i = 1; i <= 99; ++i) pushes.push_back("dhcp-option DNS 10.99.0." + std::to_string(i));
    pushes.push_back("dhcp-option DNS 255.255.255.255");
    const std::string longDomain = std::string(61, 'a') + "." + std::string(62, 'b') + "." + std::string(61, 'c');
    pushes.push_back("dhcp-option DOMAIN " + longDomain);
    pushes.push_back("dhcp-option DOMAIN " + std::string(64, 'd') + ".example");
    std::string why;
    ASSERT_TRUE(lab->restartPushing(pushes, &why)) << why;
    const auto& server = lab->namespaces().name(Side::server);
    NamespaceNameServer lan(server, OpenVPNLab::outsideAddress, {{name, lanAnswer}}, env.root() / "lan-dns.log");
    ASSERT_TRUE(lan.listening()) << lan.output();
    // DNS over TLS at the LAN's resolver (any answer shows it is reached).
    NamespaceHttpHost tls(server, OpenVPNLab::outsideAddress, 853, "reached");
    ASSERT_TRUE(tls.listening());
    const auto ask = [&](NameQuery::Transport transport) {
        return NameQuery::address(lab->client(), OpenVPNLab::outsideAddress, name, transport);
    };
    const auto reachTls = [&] { return ConnectProbe::attempt(lab->client(), OpenVPNLab::outsideAddress, 853); };
    // A printer on the LAN that answers for its name by LLMNR and mDNS.
    MulticastNameResponder printer(server, "veth0", {{"printer", lanAnswer}, {"printer.local", lanAnswer}});
    ASSERT_EQ(printer.failure(), "");
    const std::pair<MulticastNameQuery::Protocol, const char*> multicastNames[] = {
        {MulticastNameQuery::Protocol::llmnr, "printer"}, {MulticastNameQuery::Protocol::mdns, "printer.local"}};
    const auto askThePrinter = [&](MulticastNameQuery::Protocol protocol, int family, const char* printerName) {
        return MulticastNameQuery::ask(lab->client(), "veth0", protocol, family, printerName);
    };
    for (const auto& [protocol, printerName] : multicastNames)
        for (int family : {AF_INET, AF_INET6})
            EXPECT_EQ(askThePrinter(protocol, family, printerName).address, std::optional<std::string>(lanAnswer))
                << printerName << " " << family << ": the printer answers before the tunnel";
    const auto redirected = [&] {
        return lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(NameServerRedirect::tableName()) !=
               std::string::npos;
    };
    EXPECT_EQ(ask(NameQuery::Transport::udp), lanAnswer);

    ASSERT_TRUE(lab->addServerPort(53));
    auto onPort53 = lab->profile();
    onPort53.port = 53;
    start(false, onPort53.clientConfiguration());
    ASSERT_TRUE(connects()) << log();
    NamespaceNameServer tunnel(server, OpenVPNLab::insideAddress, {{name, tunnelAnswer}}, env.root() / "tunnel-dns.log");
    ASSERT_TRUE(tunnel.listening()) << tunnel.output();
    EXPECT_TRUE(redirected());
    EXPECT_EQ(ask(NameQuery::Transport::udp), tunnelAnswer) << log();
    EXPECT_EQ(ask(NameQuery::Transport::tcp), tunnelAnswer);
    EXPECT_EQ(lan.queries(name), 1) << "a name left beside the tunnel";
    EXPECT_EQ(tunnel.queries(name), 2);
    const int tlsError = reachTls();
    EXPECT_TRUE(ConnectProbe::refused(tlsError)) << "DNS over TLS beside the tunnel: " << std::strerror(tlsError);
    const int printerQueries = printer.queries("printer") + printer.queries("printer.local");
    for (const auto& [protocol, printerName] : multicastNames) {
        for (int family : {AF_INET, AF_INET6}) {
            const auto outcome = askThePrinter(protocol, family, printerName);
            EXPECT_EQ(outcome.refusal, EPERM) << printerName << " " << family << " left beside the tunnel";
            EXPECT_EQ(outcome.address, std::nullopt);
        }
    }
    EXPECT_EQ(printer.queries("printer") + printer.queries("printer.local"), printerQueries) << "the printer was asked";
    // The VPN server's exemption, the same address configured and reached, is written once in each chain.
    const auto table =
        lab->namespaces().run(Side::client, {"nft", "list", "table", "inet", NameServerRedirect::tableName()}).output;
    size_t exemptions = 0;
    for (size_t at = 0; (at = table.find("ip daddr 198.51.100.1 return", at)) != std::string::npos; ++at) ++exemptions;
    EXPECT_EQ(exemptions, 3u) << table;
    for (const auto& line : {"Pushed option left out: dhcp-option DNS 255.255.255.255: the broadcast address.",
                             "Pushed option left out: 92 more name servers left out: the first 8 are used.",
                             "a label longer than 63 characters."})
        EXPECT_NE(log().find(line), std::string::npos) << line << "\n" << log();
    EXPECT_EQ(log().find(longDomain + ":"), std::string::npos) << "a domain of 186 characters is a domain";
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
    {
        std::lock_guard lock(recorder.mutex());
        EXPECT_EQ(recorder.reasserting, std::vector<bool>{}) << "the tunnel to port 53 broke";
    }

    // While openvpn restarts the redirect holds: a query goes into the tunnel,
    // down as it is, and none reaches the LAN; once it is back, through it again.
    env.advance(TunnelHost::callBackTimeout);  // the start's time-out, spent once connected
    ::kill(host->openVPNProcess(), SIGUSR1);
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 0; }, 20)) << "not held";
    EXPECT_TRUE(redirected());
    EXPECT_EQ(NameQuery::address(lab->client(), OpenVPNLab::outsideAddress, name, NameQuery::Transport::udp, 1),
              std::nullopt);
    EXPECT_EQ(lan.queries(name), 1) << "a name left beside the tunnel while it reconnected";
    EXPECT_EQ(releaseNextRestart(), 1);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.reasserting.size() == 2; })) << log();
    EXPECT_TRUE(redirected());
    EXPECT_EQ(ask(NameQuery::Transport::udp), tunnelAnswer);
    EXPECT_EQ(lan.queries(name), 1);

    // The redirect goes with openvpn.
    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());
    EXPECT_FALSE(redirected());
    EXPECT_EQ(ask(NameQuery::Transport::tcp), lanAnswer);
    EXPECT_EQ(reachTls(), 0) << "DNS over TLS is reached again";
}

// A server that pushes its own address as its name server: the tunnel does
// not route it, so it is left out, with why in the tunnel's log, and no name
// query crosses the LAN in the clear (the exemption for the VPN server's own
// traffic lets no redirected one through): names do not resolve instead.
TEST_F(TunnelHostTest, APushedNameServerBesideTheTunnelIsLeftOutAndNoQueryCrossesTheLan) {
    std::string why;
    ASSERT_TRUE(lab->restartPushing({}, &why, NetworkNamespaces::serverAddress)) << why;
    const auto& server = lab->namespaces().name(Side::server);
    NamespaceNameServer lan(server, OpenVPNLab::outsideAddress, {{name, lanAnswer}}, env.root() / "lan-dns.log");
    NamespaceNameServer atTheVPNServer(server, NetworkNamespaces::serverAddress, {{name, lanAnswer}},
                                       env.root() / "vpn-server-dns.log");
    ASSERT_TRUE(lan.listening() && atTheVPNServer.listening()) << lan.output() << atTheVPNServer.output();
    start();
    ASSERT_TRUE(connects()) << log();
    ASSERT_TRUE(lab->countLanNames());
    EXPECT_EQ(NameQuery::address(lab->client(), OpenVPNLab::outsideAddress, name, NameQuery::Transport::udp, 1),
              std::nullopt);
    EXPECT_EQ(lab->lanNames(), 0) << "a name query crossed the LAN in the clear";
    EXPECT_NE(log().find("Pushed option left out: dhcp-option DNS 198.51.100.1: the tunnel does not route it (it would "
                         "leave by veth0)."),
              std::string::npos)
        << log();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));
}

// With the kill switch, an openvpn that dies while connected leaves the
// client able to reach the VPN server only, until a tunnel is back or the
// system is asked to stop; without it, the direct route works again.
TEST_F(TunnelHostTest, AKilledTunnelLeavesTheKillSwitchUpUntilTheTunnelIsBackOrStopped) {
    const auto reachable = [&](const std::string& address) { return lab->fetch(address).has_value(); };
    // Refused at once, by the kill switch or for want of a route: not merely slow.
    const auto refused = [&](const std::string& address) {
        const int error = ConnectProbe::attempt(lab->client(), address, OpenVPNLab::httpPort);
        return ::testing::AssertionResult(ConnectProbe::refused(error)) << address << ": " << std::strerror(error);
    };

    start(false);
    ASSERT_TRUE(connects()) << log();
    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());
    ASSERT_TRUE(recorder.stopped);
    EXPECT_NE(recorder.stopped->localizedDescription.find("ended unexpectedly"), std::string::npos);
    EXPECT_TRUE(reachable(OpenVPNLab::outsideAddress)) << "without the kill switch the direct route works";
    EXPECT_FALSE(tableInClient());
    EXPECT_EQ(datagramsDelivered(), (std::vector<std::string>{OpenVPNLab::outsideAddress, NetworkNamespaces::serverAddress}));

    start(true);
    ASSERT_TRUE(connects()) << log();
    EXPECT_TRUE(tableInClient());
    EXPECT_TRUE(reachable(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reachable(NetworkNamespaces::serverAddress)) << "the VPN server itself stays reachable";
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress)) << "traffic outside the tunnel leaked";
    EXPECT_EQ(datagramsDelivered(), std::vector<std::string>{NetworkNamespaces::serverAddress})
        << "a datagram from beside the VPN server came in";

    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress)) << "the kill switch fell with the tunnel";
    EXPECT_TRUE(refused(OpenVPNLab::insideAddress));
    EXPECT_TRUE(reachable(NetworkNamespaces::serverAddress));

    // The tunnel comes back through the switch, which then follows it.
    start(true);
    ASSERT_TRUE(connects()) << log();
    EXPECT_TRUE(reachable(OpenVPNLab::insideAddress));
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress));
    ::kill(host->openVPNProcess(), SIGKILL);
    ASSERT_TRUE(ends());

    // A switch held from that server lets a tunnel to another one through.
    constexpr const char* otherServer = "198.51.100.4";
    ASSERT_TRUE(lab->addServerAddress(otherServer));
    auto other = lab->profile();
    other.host = otherServer;
    start(true, other.clientConfiguration());
    ASSERT_TRUE(connects()) << log();
    EXPECT_TRUE(reachable(OpenVPNLab::insideAddress));
    EXPECT_TRUE(refused(OpenVPNLab::outsideAddress));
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

// Another process of the user's that connects to the management socket
// before openvpn does, and asks there for the password, gets nothing: the
// host serves openvpn only.
TEST_F(TunnelHostTest, OnlyTheOpenVPNItStartedIsServedOnTheManagementSocket) {
    FileDescriptor stranger;
    // Right after openvpn is started, before the host accepts a connection: as it writes openvpn's pid file.
    DataFile::testing::setBeforeOpen([&](int folder, const std::string& name) {
        if (stranger || name.size() < 4 || name.compare(name.size() - 4, 4, ".pid") != 0) return 0;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = "/proc/self/fd/" + std::to_string(folder) + "/" + name.substr(0, name.size() - 4) + ".sock";
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        stranger = FileDescriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const std::string ask = ">PASSWORD:Need 'Auth' username/password\n";
        if (::connect(stranger.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::send(stranger.get(), ask.data(), ask.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ask.size()))
            ADD_FAILURE() << "could not connect to " << path << ": " << std::strerror(errno);
        return 0;
    });
    start();
    const bool connected = connects();
    DataFile::testing::setBeforeOpen({});
    ASSERT_TRUE(stranger);
    EXPECT_TRUE(connected) << log();
    // Hung up on, without a word.
    std::string heard;
    pollfd answer{stranger.get(), POLLIN, 0};
    char text[256];
    for (ssize_t got = 1; got > 0 && ::poll(&answer, 1, 20000) == 1;) {
        got = ::recv(stranger.get(), text, sizeof text, 0);
        if (got > 0) heard.append(text, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(heard, "");
}

TEST_F(TunnelHostTest, WithoutNetworkAdministrationTheStartIsRefusedAtOnceWithAClearLine) {
    std::optional<NEVPNError> refusal;
    {
        LoweredCapabilities lowered{CAP_NET_ADMIN};
        refusal = TunnelHost().preflight(protocol(false));
    }
    ASSERT_TRUE(refusal);
    EXPECT_NE(refusal->localizedDescription.find("CAP_NET_ADMIN"), std::string::npos);
    EXPECT_NE(log().find(refusal->localizedDescription), std::string::npos) << log();
    EXPECT_FALSE(TunnelHost().preflight(protocol(false))) << "with the capability back";
}

}  // namespace

namespace {
// openvpn restarts (its server gone, then a signal) hold until the host
// releases them: 1 s, doubling up to 30 s on the scheduler's clock, back at
// 1 s once a connection held 30 s. Each restart while connected is reported as
// reasserting, and its end at CONNECTED.
TEST_F(TunnelHostTest, RestartsBackOffUntilTheServerIsBackAndAreReportedAsReasserting) {
    start();
    ASSERT_TRUE(connects()) << log();
    env.advance(TunnelHost::callBackTimeout);  // the start's time-out, spent once connected
    ASSERT_EQ(env.scheduler().pendingCount(), 0u);
    ASSERT_TRUE(lab->countAttempts());

    lab->killServer();
    ASSERT_TRUE(recorder.waitFor([&] { return !recorder.reasserting.empty(); })) << log();
    const double begin = now();
    std::vector<double> waits;
    long attemptsIn30s = -1;
    while (now() - begin < 100) {
        const long before = lab->attempts();
        waits.push_back(releaseNextRestart());
        ASSERT_GE(waits.back(), 0) << lab->attempts() << " attempts so far";
        if (attemptsIn30s < 0 && now() - begin > 30) attemptsIn30s = before;
    }
    std::printf("server gone: %ld connection attempts in the first 30 s, waits", attemptsIn30s);
    for (double wait : waits) std::printf(" %g", wait);
    std::printf("\n");
    EXPECT_LE(attemptsIn30s, 10);
    EXPECT_GE(attemptsIn30s, 4);
    EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
    EXPECT_EQ(recorder.connected, 1);
    {
        std::lock_guard lock(recorder.mutex());
        EXPECT_EQ(recorder.reasserting, std::vector<bool>{true});
    }

    // The server back: connected again within one step.
    ASSERT_TRUE(lab->startServer());
    EXPECT_EQ(releaseNextRestart(), 30);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.reasserting.size() == 2; })) << log();
    EXPECT_EQ(lab->fetch(OpenVPNLab::insideAddress), std::optional<std::string>(OpenVPNLab::insideAnswer));

    // Dropped (SIGUSR1) right after it connected, as by a server that drops
    // its clients at once, it waits as long as before; dropped after a
    // connection that held 30 s, it waits 1 s again.
    ::kill(host->openVPNProcess(), SIGUSR1);
    EXPECT_EQ(releaseNextRestart(), 30);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.reasserting.size() == 4; })) << log();
    env.advance(30);
    ::kill(host->openVPNProcess(), SIGUSR1);
    EXPECT_EQ(releaseNextRestart(), 1);
    ASSERT_TRUE(recorder.waitFor([&] { return recorder.reasserting.size() == 6; })) << log();
    {
        std::lock_guard lock(recorder.mutex());
        EXPECT_EQ(recorder.reasserting, (std::vector<bool>{true, false, true, false, true, false}));
    }
    EXPECT_EQ(recorder.connected, 1) << "a reconnect is no new connection";
    EXPECT_FALSE(recorder.ended);
    EXPECT_NE(log().find("openvpn restarts in 30 s"), std::string::npos);
}

// A stop while a restart waits out its back-off ends openvpn at once, as asked.
TEST_F(TunnelHostTest, AStopWhileARestartWaitsEndsOpenVPNAtOnce) {
    start(true);
    ASSERT_TRUE(connects()) << log();
    env.advance(TunnelHost::callBackTimeout);
    lab->killServer();
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 0; }, 20)) << log();
    const pid_t openvpn = host->openVPNProcess();
    host->stop();
    ASSERT_TRUE(ends());
    EXPECT_FALSE(recorder.stopped) << recorder.stopped->localizedDescription;
    EXPECT_FALSE(processRuns(openvpn));
    EXPECT_FALSE(tableInClient()) << "a stop lifts the kill switch";
    EXPECT_EQ(filesOfTheTunnel(), std::vector<std::string>{});
}
}  // namespace

namespace {
// A desktop's DHCP lease renews through the kill switch while the tunnel is
// up: the renewal goes to the DHCP server as unicast UDP through the
// client's own stack, its answer comes back the same way, and nothing but
// the tunnel, DHCP and IPv6 neighbour discovery leaves beside it.
TEST_F(TunnelHostTest, ADHCPLeaseRenewsThroughTheKillSwitchAndNothingElseLeaves) {
    const auto folder = env.root() / "dhcp";
    std::filesystem::create_directories(folder);
    // The LAN: a second link between the namespaces, with a DHCP server at its other end.
    const auto& server = lab->namespaces().name(Side::server);
    for (const auto& command : std::vector<std::vector<std::string>>{
             {"link", "add", "lan0", "type", "veth", "peer", "name", "lan0", "netns", server},
             {"addr", "add", "203.0.113.2/24", "dev", "lan0"},
             {"link", "set", "lan0", "up"},
             {"-n", server, "addr", "add", "203.0.113.1/24", "dev", "lan0"},
             {"-n", server, "link", "set", "lan0", "up"}}) {
        auto argv = command;
        argv.insert(argv.begin(), "ip");
        ASSERT_TRUE(lab->namespaces().run(Side::client, argv).succeeded()) << command[0] << " " << command[1];
    }
    const auto link = lab->namespaces().run(Side::client, {"ip", "-o", "link", "show", "lan0"}).output;
    const auto ether = link.find("link/ether ");
    ASSERT_NE(ether, std::string::npos) << link;
    const std::string mac = link.substr(ether + 11, 17);

    // dnsmasq leases the client the address it has, for dnsmasq's shortest
    // time; udhcpc keeps it, telling its script's events.
    NamespaceProcess dhcpServer(
        lab->namespaces().name(Side::server),
        {Subprocess::systemProgram("dnsmasq"), "--keep-in-foreground", "--log-facility=-", "--log-dhcp", "--port=0",
         "--no-resolv", "--no-hosts", "--user=root", "--interface=lan0", "--bind-interfaces",
         "--dhcp-range=203.0.113.2,static,255.255.255.0,2m", "--dhcp-host=" + mac + ",203.0.113.2",
         "--dhcp-leasefile=" + (folder / "leases").string(), "--pid-file="},
        folder / "dnsmasq.log");
    ASSERT_TRUE(dhcpServer.waitForOutput("DHCP, static leases only", 20)) << dhcpServer.output();
    const auto script = folder / "events.sh";
    std::ofstream(script) << "#!/bin/sh\necho \"event: $1 $ip\"\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    NamespaceProcess dhcpClient(lab->client(),
                                {Subprocess::systemProgram("busybox"), "udhcpc", "-f", "-i", "lan0", "-s", script.string()},
                                folder / "udhcpc.log");
    ASSERT_TRUE(dhcpClient.waitForOutput("event: bound 203.0.113.2", 20)) << dhcpClient.output() << dhcpServer.output();

    start(true);
    ASSERT_TRUE(connects()) << log();
    // Counted behind the kill switch: what it let out beside the tunnel, and DHCP let in.
    const std::string watch =
        "table inet corvel_test_watch {\n"
        "\tcounter dhcpOut {}\n\tcounter dhcpIn {}\n\tcounter otherOut {}\n"
        "\tchain output {\n\t\ttype filter hook output priority 10;\n"
        "\t\toifname { \"lo\", \"" + KillSwitch::interfaceName() + "\" } accept\n"
        "\t\tip daddr " + std::string(NetworkNamespaces::serverAddress) + " tcp dport " + std::to_string(OpenVPNLab::port) +
        " accept\n"
        "\t\tudp sport 68 udp dport 67 counter name dhcpOut accept\n"
        "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n"
        "\t\tcounter name otherOut\n\t}\n"
        "\tchain input {\n\t\ttype filter hook input priority 10;\n"
        "\t\tudp sport 67 udp dport 68 counter name dhcpIn\n\t}\n}\n";
    ASSERT_TRUE(lab->namespaces().run(Side::client, {"nft", "-f", "-"}, watch).succeeded());
    const auto counted = [&](const char* name) {
        return lab->namespaces().countedPackets(Side::client, {"counter", "inet", "corvel_test_watch", name});
    };

    dhcpClient.signal(SIGUSR1);  // renew now rather than in a minute
    EXPECT_TRUE(dhcpClient.waitForOutput("event: renew 203.0.113.2", 20)) << dhcpClient.output();
    EXPECT_EQ(dhcpClient.output().find("Operation not permitted"), std::string::npos) << dhcpClient.output();
    std::printf("DHCP through the kill switch: %ld out, %ld in, %ld other packets out\n", counted("dhcpOut"),
                counted("dhcpIn"), counted("otherOut"));
    EXPECT_GE(counted("dhcpOut"), 1) << "the unicast renewal was refused\n" << dhcpClient.output();
    EXPECT_GE(counted("dhcpIn"), 1) << "the server's answer was dropped\n" << dhcpClient.output();
    EXPECT_EQ(counted("otherOut"), 0) << lab->namespaces().run(Side::client, {"nft", "list", "ruleset"}).output;
    EXPECT_TRUE(tableInClient());
    dhcpClient.stop();
    dhcpServer.stop();
}
}  // namespace
