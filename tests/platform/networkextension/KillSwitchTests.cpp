// The kill switch's table in network namespaces of each case's own (needs
// root, as CI runs): what passes it on the machine's link with the tunnel
// gone, and what a start does with the table and marker an earlier run left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "networkextension/KillSwitch.h"
#include "support/LoweredCapabilities.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {
using Side = NetworkNamespaces::Side;

class KillSwitchTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
    }
    void TearDown() override { KillSwitch::shared().release(); }

    bool nft(Side side, const std::string& script) { return namespaces->run(side, {"nft", "-f", "-"}, script).succeeded(); }
    bool tableInClient() {
        return namespaces->run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()) !=
               std::string::npos;
    }
    void ip(Side side, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), "ip");
        const auto done = namespaces->run(side, arguments);
        ASSERT_TRUE(done.succeeded()) << arguments[1] << " " << arguments[2] << ": " << done.output;
    }

    std::unique_ptr<NetworkNamespaces> namespaces;
};

// A start after a crash, with the table of this data root's name in its
// namespace and the marker in each state it may find it: the table goes
// whatever the marker says, and with no marker at all (a data folder cleared
// after the crash); a marker that was read goes, one refused or not JSON is
// set aside, one that could not be read for another reason stays.
TEST_F(KillSwitchTest, AStartDeletesALeftoverTableWhateverItsMarkerSays) {
    enum class Marker { removed, setAside, kept, none };
    const auto marker = Paths::library() / "KillSwitch.json";
    const auto plantTable = [&] {
        ASSERT_TRUE(nft(Side::client, "table inet " + KillSwitch::tableName() +
                                          " {\n\tchain output { type filter hook output priority 0; policy drop; }\n}\n"));
    };
    const auto writeMarker = [&](const std::string& text) {
        plantTable();
        writeText(marker, text);
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        Marker after;
        std::function<void()> start = [] { KillSwitch::shared().removeLeftover(); };
    };
    const Case cases[] = {
        {"gone with the data folder", plantTable, Marker::none},
        {"as engage writes it", [&] { writeMarker(R"({"table":")" + KillSwitch::tableName() + R"("})"); }, Marker::removed},
        {"an older run's, made in another namespace",
         [&] { writeMarker(R"({"table":")" + KillSwitch::tableName() + R"(","netns":1})"); }, Marker::removed},
        {"naming another table", [&] { writeMarker(R"({"table":"corvel_00000000"})"); }, Marker::removed},
        {"cut short", [&] { writeMarker(R"({"table":")"); }, Marker::setAside},
        {"of another shape", [&] { writeMarker(R"(["corvel"])"); }, Marker::setAside},
        {"a FIFO, refused",
         [&] {
             plantTable();
             Plants::fifo(marker);
         },
         Marker::setAside},
        // Root without the capabilities that pass over file modes.
        {"unreadable to this process", [&] { writeMarker("{}"); ::chmod(marker.c_str(), 0); }, Marker::kept,
         [] {
             LoweredCapabilities lowered{CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH};
             KillSwitch::shared().removeLeftover();
         }},
        // The app's own release, where the table could not be deleted (here
        // its namespace could not be entered): the marker stays to say so.
        {"left by a release that failed",
         [&] {
             namespaces->inside(Side::client, [] { ASSERT_TRUE(KillSwitch::shared().engage({"cvtdead0", {}})); });
             {
                 LoweredCapabilities lowered{CAP_SYS_ADMIN};
                 KillSwitch::shared().release();
             }
             ASSERT_FALSE(KillSwitch::shared().engaged());
             ASSERT_TRUE(tableInClient());
         },
         Marker::removed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(marker.parent_path());
        fs::create_directories(marker.parent_path());
        c.arrange();
        ASSERT_EQ(fs::exists(fs::symlink_status(marker)), c.after != Marker::none);
        const auto before = fs::status(marker).type() == fs::file_type::regular ? readText(marker) : std::string();
        namespaces->inside(Side::client, c.start);
        EXPECT_FALSE(tableInClient()) << "the table outlived the start";
        const fs::path aside = marker.string() + ".corrupt-1";
        EXPECT_EQ(fs::exists(fs::symlink_status(aside)), c.after == Marker::setAside);
        EXPECT_EQ(fs::exists(fs::symlink_status(marker)), c.after == Marker::kept);
        if (c.after == Marker::kept) {
            EXPECT_EQ(readText(marker), before);
        }
    }
}

// A socket made inside a namespace; its packets come and go there whichever
// thread uses it.
class Socket {
public:
    Socket(const NetworkNamespaces& namespaces, Side side, int family, int type, int protocol = 0) {
        namespaces.inside(side, [&] {
            fd_ = ::socket(family, type | SOCK_CLOEXEC, protocol);
            veth_ = ::if_nametoindex("veth0");
        });
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        if (family == AF_INET6) ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &veth_, sizeof veth_);
        icmp_ = protocol == IPPROTO_ICMPV6;
    }
    ~Socket() { ::close(fd_); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // address (IPv4 or IPv6) and port; a link-local or multicast one on veth0.
    sockaddr_storage at(const std::string& address, int port) const {
        sockaddr_storage storage{};
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(static_cast<uint16_t>(port));
        } else {
            EXPECT_EQ(::inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr), 1) << address;
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(static_cast<uint16_t>(port));
            if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr) || IN6_IS_ADDR_MULTICAST(&v6->sin6_addr)) v6->sin6_scope_id = veth_;
        }
        return storage;
    }
    static socklen_t length(const sockaddr_storage& at) {
        return at.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    }
    Socket& bind(const std::string& address, int port) {
        const auto local = at(address, port);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&local), length(local)), 0)
            << address << " port " << port << ": " << std::strerror(errno);
        return *this;
    }
    // Raw ICMPv6: what it sends carries this hop limit, and it takes in only messages of type.
    Socket& hopLimit(int hops) {
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
        ::setsockopt(fd_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
        return *this;
    }
    Socket& only(int icmpType) {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(icmpType, &filter);
        ::setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        return *this;
    }
    Socket& join(const std::string& group) {
        ipv6_mreq request{};
        ::inet_pton(AF_INET6, group.c_str(), &request.ipv6mr_multiaddr);
        request.ipv6mr_interface = veth_;
        EXPECT_EQ(::setsockopt(fd_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &request, sizeof request), 0) << group;
        return *this;
    }

    // 0 when sent, else why not (EPERM: a firewall refused it).
    int send(const std::string& bytes, const std::string& address, int port = 0) const {
        const auto to = at(address, port);
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), length(to)) < 0 ? errno
                                                                                                                     : 0;
    }
    // The next datagram, none when nothing came within seconds.
    std::optional<std::string> receive(double seconds = 5) const {
        pollfd wait{fd_, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(seconds * 1000)) != 1) return std::nullopt;
        char bytes[1500];
        const ssize_t got = ::recv(fd_, bytes, sizeof bytes, 0);
        if (got < 0) return std::nullopt;
        std::string datagram(bytes, static_cast<size_t>(got));
        if (icmp_ && datagram.size() >= 4) datagram.replace(2, 2, 2, '\0');  // the checksum, as it was sent
        return datagram;
    }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    unsigned veth_ = 0;
    bool icmp_ = false;
};

// A datagram to send: from a socket, to an address and port.
struct Probe {
    const Socket& from;
    std::string bytes;
    std::string to;
    int port = 0;
    int send() const { return from.send(bytes, to, port); }
};

// ICMPv6 neighbour and router messages (the kernel fills in the checksum).
std::string neighbourSolicitation(const std::string& target) {
    std::string message(24, '\0');
    message[0] = static_cast<char>(ND_NEIGHBOR_SOLICIT);
    ::inet_pton(AF_INET6, target.c_str(), &message[8]);
    return message;
}
std::string routerSolicitation() { return std::string(1, static_cast<char>(ND_ROUTER_SOLICIT)) + std::string(7, '\0'); }
// A default router for 1800 s.
std::string routerAdvertisement() {
    std::string message(16, '\0');
    message[0] = static_cast<char>(ND_ROUTER_ADVERT);
    message[4] = 64;
    message[6] = 0x07;
    message[7] = 0x08;
    return message;
}
// A DHCPv6 Solicit, transaction "kil": a client identifier (DUID-LL), the
// elapsed time, and an IA_NA asking for an address.
std::string dhcpv6Solicit() {
    using namespace std::string_literals;
    return "\x01kil"s + "\x00\x01\x00\x0a\x00\x03\x00\x01\x02\x00\x00\x00\x00\x0c"s + "\x00\x08\x00\x02\x00\x00"s +
           "\x00\x03\x00\x0c"s + std::string(12, '\0');
}
bool isAdvertiseForSolicit(const std::optional<std::string>& reply) {
    return reply && reply->size() > 4 && (*reply)[0] == 2 && reply->substr(1, 3) == "kil";
}

// Sends from one CPU, so packets to one address (which wait for the same
// neighbour entry) cross the veth and are taken in on the other side in the
// order sent: what came before a later one that arrived, and did not arrive
// itself, was stopped.
void inOrder(const std::function<void()>& sends) {
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
        sends();
    }).join();
}

// The client's link is veth0, where the server namespace is its router: its
// link-local, on-link and broadcast addresses are on the link, and those on
// the router's loopback lie beyond it, reached only through it, as the
// internet is. The switch is up for a tunnel that is gone, with an IPv6 VPN
// server behind the router.
class KillSwitchLinkTest : public KillSwitchTest {
protected:
    static constexpr const char* clientLinkLocal = "fe80::c";
    static constexpr const char* clientAddress6 = "fd00:5::2";
    static constexpr const char* routerLinkLocal = "fe80::1";
    static constexpr const char* beyond4 = "192.0.2.77";
    static constexpr const char* beyond6 = "2001:db8:77::2";
    static constexpr const char* vpnServer6 = "2001:db8:77::1";

    void SetUp() override {
        KillSwitchTest::SetUp();
        ASSERT_TRUE(namespaces);
        using Link = std::tuple<Side, const char*, const char*>;
        for (const auto& [side, linkLocal, address] :
             {Link{Side::client, clientLinkLocal, clientAddress6}, Link{Side::server, routerLinkLocal, "fd00:5::1"}}) {
            ip(side, {"addr", "add", std::string(linkLocal) + "/64", "dev", "veth0", "nodad"});
            ip(side, {"addr", "add", std::string(address) + "/64", "dev", "veth0", "nodad"});
        }
        for (const char* beyond : {beyond4, beyond6, vpnServer6}) ip(Side::server, {"addr", "add", beyond, "dev", "lo"});
        ip(Side::client, {"route", "add", "default", "via", NetworkNamespaces::serverAddress});
        // A router says so in its neighbour adverts; a host's would take the IPv6 default route away.
        ASSERT_TRUE(namespaces->run(Side::server, {"sysctl", "-qw", "net.ipv6.conf.all.forwarding=1"}).succeeded());
        namespaces->inside(Side::client, [] { ASSERT_TRUE(KillSwitch::shared().engage({"cvtdead0", {vpnServer6}})); });
    }
};

// What keeps the machine on its network passes: it asks for a router and
// takes the router's advertisement, so it reaches the VPN server behind it
// (neighbour discovery both ways); a DHCPv6 server answers it at either
// servers' group; a DHCPv4 request reaches the server on the link, unicast
// or broadcast, and its reply comes back.
TEST_F(KillSwitchLinkTest, TheRouterAndTheDHCPServersOnTheLinkAreReached) {
    Socket solicitations(*namespaces, Side::server, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    solicitations.only(ND_ROUTER_SOLICIT);
    Socket routes(*namespaces, Side::client, AF_NETLINK, SOCK_RAW, NETLINK_ROUTE);
    sockaddr_nl groups{};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_IPV6_ROUTE;
    ASSERT_EQ(::bind(routes.fd(), reinterpret_cast<sockaddr*>(&groups), sizeof groups), 0);

    Socket client6(*namespaces, Side::client, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    client6.hopLimit(255);
    ASSERT_EQ(client6.send(routerSolicitation(), "ff02::2"), 0);
    ASSERT_TRUE(solicitations.receive()) << "the router solicitation did not reach the router";
    Socket router6(*namespaces, Side::server, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    router6.bind(routerLinkLocal, 0).hopLimit(255);
    ASSERT_EQ(router6.send(routerAdvertisement(), "ff02::1"), 0);
    const auto defaultRouteAdded = [&] {
        while (const auto message = routes.receive()) {
            const auto* header = reinterpret_cast<const nlmsghdr*>(message->data());
            const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
            if (header->nlmsg_type == RTM_NEWROUTE && route->rtm_dst_len == 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(defaultRouteAdded()) << "the router's advertisement was not taken in";

    Socket server(*namespaces, Side::server, AF_INET6, SOCK_DGRAM);
    server.bind(vpnServer6, 9798);
    Socket toServer(*namespaces, Side::client, AF_INET6, SOCK_DGRAM);
    ASSERT_EQ(toServer.send("hello", vpnServer6, 9798), 0);
    EXPECT_EQ(server.receive(), std::optional<std::string>("hello"))
        << "the VPN server behind the router was not reached\n"
        << namespaces->run(Side::client, {"ip", "-6", "neigh"}).output;

    // dnsmasq answers a Solicit with an Advertise from its link-local address,
    // once it has found the client's (neighbour discovery the other way).
    NamespaceProcess dhcpServer(namespaces->name(Side::server),
                                {Subprocess::systemProgram("dnsmasq"), "--keep-in-foreground", "--log-facility=-",
                                 "--port=0", "--no-resolv", "--no-hosts", "--user=root", "--interface=veth0",
                                 "--bind-interfaces", "--dhcp-range=fd00:5::100,fd00:5::1ff,64,2m",
                                 "--dhcp-leasefile=" + (env.root() / "leases").string(), "--pid-file="},
                                env.root() / "dnsmasq.log");
    ASSERT_TRUE(dhcpServer.waitForOutput("DHCPv6, IP range", 20)) << dhcpServer.output();
    for (const char* servers : {"ff02::1:2", "ff05::1:3"}) {
        SCOPED_TRACE(servers);
        Socket client(*namespaces, Side::client, AF_INET6, SOCK_DGRAM);
        client.bind(clientLinkLocal, 546);
        ASSERT_EQ(client.send(dhcpv6Solicit(), servers, 547), 0);
        EXPECT_TRUE(isAdvertiseForSolicit(client.receive())) << dhcpServer.output();
    }

    Socket dhcpServer4(*namespaces, Side::server, AF_INET, SOCK_DGRAM);
    dhcpServer4.bind("0.0.0.0", 67);
    Socket client4(*namespaces, Side::client, AF_INET, SOCK_DGRAM);
    client4.bind("0.0.0.0", 68);
    for (const char* to : {NetworkNamespaces::serverAddress, "255.255.255.255"}) {
        SCOPED_TRACE(to);
        ASSERT_EQ(client4.send("request", to, 67), 0);
        EXPECT_EQ(dhcpServer4.receive(), std::optional<std::string>("request"));
    }
    ASSERT_EQ(dhcpServer4.send("reply", NetworkNamespaces::clientAddress, 68), 0);
    EXPECT_EQ(client4.receive(), std::optional<std::string>("reply"));
}

// Nothing of those kinds reaches beyond the router, and nothing from beyond
// it comes in: the client's own are refused as sent; those sent to it are
// stopped, as a later one that passes shows.
TEST_F(KillSwitchLinkTest, NothingGoesBeyondTheLinkOrComesInFromBeyondIt) {
    ip(Side::client, {"-6", "route", "add", "default", "via", routerLinkLocal, "dev", "veth0"});
    Socket dhcp4(*namespaces, Side::client, AF_INET, SOCK_DGRAM);
    dhcp4.bind("0.0.0.0", 68);
    Socket dhcp6LinkLocal(*namespaces, Side::client, AF_INET6, SOCK_DGRAM);
    dhcp6LinkLocal.bind(clientLinkLocal, 546);
    Socket dhcp6Global(*namespaces, Side::client, AF_INET6, SOCK_DGRAM);
    dhcp6Global.bind(clientAddress6, 546);
    Socket neighbour(*namespaces, Side::client, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    neighbour.hopLimit(255);
    struct Refused {
        const char* name;
        Probe probe;
    };
    const Refused refused[] = {
        {"DHCPv4 to an address beyond the router", {dhcp4, "request", beyond4, 67}},
        {"DHCPv6 from the link-local address to one beyond the router",
         {dhcp6LinkLocal, dhcpv6Solicit(), beyond6, 547}},
        {"DHCPv6 to the servers' group from an address not link-local",
         {dhcp6Global, dhcpv6Solicit(), "ff02::1:2", 547}},
        {"a neighbour solicitation (hop limit 255) to an address beyond the router",
         {neighbour, neighbourSolicitation(beyond6), beyond6}},
        {"a router solicitation (hop limit 255) to an address beyond the router",
         {neighbour, routerSolicitation(), beyond6}},
    };
    for (const auto& out : refused) EXPECT_EQ(out.probe.send(), EPERM) << out.name;

    // A DHCPv4 exchange with the router first, whose replies then pass.
    Socket router4(*namespaces, Side::server, AF_INET, SOCK_DGRAM);
    router4.bind(NetworkNamespaces::serverAddress, 67);
    Socket beyondRouter4(*namespaces, Side::server, AF_INET, SOCK_DGRAM);
    beyondRouter4.bind(beyond4, 67);
    ASSERT_EQ(dhcp4.send("request", NetworkNamespaces::serverAddress, 67), 0);
    ASSERT_EQ(router4.receive(), std::optional<std::string>("request"));
    Socket router6(*namespaces, Side::server, AF_INET6, SOCK_DGRAM);
    router6.bind(routerLinkLocal, 547);
    Socket beyondRouter6(*namespaces, Side::server, AF_INET6, SOCK_DGRAM);
    beyondRouter6.bind(beyond6, 547);
    // A neighbour message that crossed a router arrives with its hop limit lowered.
    Socket routedNeighbour(*namespaces, Side::server, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    routedNeighbour.bind(routerLinkLocal, 0).hopLimit(254);
    Socket linkNeighbour(*namespaces, Side::server, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    linkNeighbour.bind(routerLinkLocal, 0).hopLimit(255);
    Socket solicited(*namespaces, Side::client, AF_INET6, SOCK_RAW, IPPROTO_ICMPV6);
    solicited.only(ND_NEIGHBOR_SOLICIT);
    struct In {
        const char* name;
        const Socket& receiver;
        Probe stopped;
        Probe passes;
    };
    const In cases[] = {
        {"DHCPv4 from beyond the router", dhcp4, {beyondRouter4, "from beyond", NetworkNamespaces::clientAddress, 68},
         {router4, "reply", NetworkNamespaces::clientAddress, 68}},
        {"DHCPv6 from beyond the router", dhcp6Global, {beyondRouter6, "from beyond", clientAddress6, 546},
         {router6, "reply", clientAddress6, 546}},
        {"a neighbour solicitation that crossed a router", solicited,
         {routedNeighbour, neighbourSolicitation("fd00:5::bad"), clientLinkLocal},
         {linkNeighbour, neighbourSolicitation("fd00:5::900d"), clientLinkLocal}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        inOrder([&] {
            EXPECT_EQ(c.stopped.send(), 0);
            EXPECT_EQ(c.passes.send(), 0);
        });
        // The first of the two to come in (the kernel's own neighbour messages aside).
        auto first = c.receiver.receive();
        while (first && *first != c.stopped.bytes && *first != c.passes.bytes) first = c.receiver.receive();
        EXPECT_EQ(first, std::optional<std::string>(c.passes.bytes));
    }
}
}  // namespace
