#include "networkextension/KillSwitch.h"

#include <fcntl.h>
#include <linux/netfilter.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/DataFile.h"
#include "foundation/JSONReading.h"
#include "foundation/JSONRecord.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "foundation/IPAddress.h"
#include "foundation/Subprocess.h"
#include "networkextension/NEPrivileges.h"
#include "nftables/NftablesContext.h"
#include "nftables/NftablesTable.h"

namespace {
// A stable short id of the data root (FNV-1a), the same in every run of any build.
std::string dataRootId() {
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : Paths::dataRoot().string()) {
        hash ^= c;
        hash *= 16777619u;
    }
    char text[9];
    std::snprintf(text, sizeof text, "%08x", hash);
    return text;
}

std::filesystem::path markerFile() { return Paths::library() / "KillSwitch.json"; }

ino_t namespaceInode(int fd) {
    struct stat info{};
    return ::fstat(fd, &info) == 0 ? info.st_ino : 0;
}

ino_t currentNamespaceInode() {
    struct stat info{};
    return ::stat("/proc/thread-self/ns/net", &info) == 0 ? info.st_ino : 0;
}

// The literal as nft must read it, or none when text is no address.
std::optional<std::string> addressMatch(const std::string& text, const char* direction) {
    const auto address = IPAddress::parse(text);
    if (!address) return std::nullopt;
    return std::string(address->isIPv6() ? "ip6 " : "ip ") + direction + " " + address->text;
}

bool isInterfaceName(const std::string& name) {
    if (name.empty() || name.size() > 15) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-')) return false;
    return true;
}

std::string deletion(const std::string& table) {
    // Declaring the table first makes the deletion succeed whether or not it is there.
    return "table inet " + table + "\ndelete table inet " + table + "\n";
}

// On the link means that the route hands a packet straight to its
// destination: the destination is its own next hop (`rt nexthop`), as a
// directly connected, link-local or multicast address and the limited
// broadcast are, and an address behind a router never is. The machine's routes
// decide, so this follows every address and route its links get without the
// table being written again, as a set of on-link prefixes would have to be.
// nft compares an expression only with constants, so a packet puts its
// (destination . destination) into a short-lived set and looks up
// (destination . next hop) there, which only an equal pair finds.
constexpr const char* onTheLink =
    "\tset ownhop4 { type ipv4_addr . ipv4_addr; flags dynamic, timeout; timeout 1s; size 4096; }\n"
    "\tset ownhop6 { type ipv6_addr . ipv6_addr; flags dynamic, timeout; timeout 1s; size 4096; }\n"
    "\tchain link {\n"
    "\t\tupdate @ownhop4 { ip daddr . ip daddr }\n"
    "\t\tip daddr . rt ip nexthop @ownhop4 accept\n"
    "\t\tupdate @ownhop6 { ip6 daddr . ip6 daddr }\n"
    "\t\tip6 daddr . rt ip6 nexthop @ownhop6 accept\n"
    "\t}\n";

std::optional<std::string> script(const std::string& table, const KillSwitch::Rules& rules) {
    if (!isInterfaceName(rules.interfaceName)) return std::nullopt;
    std::string out = "\t\toifname \"lo\" accept\n\t\toifname \"" + rules.interfaceName + "\" accept\n";
    std::string in = "\t\tiifname \"lo\" accept\n\t\tiifname \"" + rules.interfaceName + "\" accept\n";
    // What keeps a desktop on its network passes on its link, and only there,
    // where it cannot carry traffic around the tunnel: DHCP, so a lease renews
    // (a renewal is unicast UDP to the DHCP server), and IPv6 neighbour and
    // router discovery, so the gateway to an IPv6 server stays reachable.
    // DHCPv6 goes from a link-local address to the servers' multicast groups.
    out += "\t\tmeta nfproto ipv4 udp sport 68 udp dport 67 jump link\n"
           "\t\tip6 saddr fe80::/10 udp sport 546 ip6 daddr { ff02::1:2, ff05::1:3 } udp dport 547 accept\n"
           "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } jump link\n";
    // The input hook has no route to a packet's source to judge, so: a DHCPv4
    // answer passes as the reply to a request that went out (conntrack),
    // DHCPv6 comes from a link-local address, and neighbour and router
    // messages carry hop limit 255, which any router on their way would have
    // lowered.
    in += "\t\tmeta nfproto ipv4 udp sport 67 udp dport 68 ct state established accept\n"
          "\t\tip6 saddr fe80::/10 udp sport 547 udp dport 546 accept\n"
          "\t\ticmpv6 type { nd-router-advert, nd-neighbor-solicit, nd-neighbor-advert } ip6 hoplimit 255 accept\n";
    for (const auto& address : rules.serverAddresses) {
        auto to = addressMatch(address, "daddr");
        auto from = addressMatch(address, "saddr");
        if (!to || !from) return std::nullopt;
        out += "\t\t" + *to + " accept\n";
        in += "\t\t" + *from + " accept\n";
    }
    // A packet redirected at this hook (the tunnel's name queries) still
    // names the link it was first routed to: it is judged by the link it
    // really leaves by, after routing.
    out += "\t\tct status dnat accept\n";
    // What would leave another way is refused on the spot rather than dropped
    // in silence: nothing leaves either way, and programs here fail at once
    // instead of waiting out their time-outs.
    return deletion(table) + "table inet " + table + " {\n" + onTheLink +
           "\tchain output {\n\t\ttype filter hook output priority 0; policy drop;\n" + out +
           "\t\treject with icmpx type admin-prohibited\n\t}\n" +
           "\tchain redirected {\n\t\ttype filter hook postrouting priority 0; policy accept;\n"
           "\t\tct status dnat oifname != { \"lo\", \"" + rules.interfaceName + "\" } drop\n\t}\n" +
           "\tchain input {\n\t\ttype filter hook input priority 0; policy drop;\n" + in + "\t}\n}\n";
}
}  // namespace

KillSwitch& KillSwitch::shared() {
    static auto& instance = *new KillSwitch;
    return instance;
}

std::string KillSwitch::tableName() { return "corvel_" + dataRootId(); }

std::string KillSwitch::interfaceName() { return "cvt" + dataRootId(); }

bool KillSwitch::apply(const std::string& text, int netns) {
    Subprocess::Result result;
    // On a thread of its own: it enters the namespace the table lives in, and
    // hands nft the capability without changing any other thread.
    std::thread nft([&] {
        if (netns >= 0 && namespaceInode(netns) != currentNamespaceInode() && ::setns(netns, CLONE_NEWNET) != 0) return;
        NEPrivileges::passNetworkAdministrationOn();
        result = Subprocess::run({"nft", "-f", "-"}, text);
    });
    nft.join();
    if (!result.succeeded()) StandardOutput::print("Kill switch: nft refused the table: " + result.output);
    return result.succeeded();
}

bool KillSwitch::engage(const Rules& rules) {
    std::lock_guard lock(mutex_);
    const auto table = rules_ ? table_ : tableName();
    const auto text = script(table, rules);
    if (!text) return false;
    if (!rules_) {
        // Recorded before the table exists, so a crash right after still leaves word of it.
        const int netns = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (netns < 0) return false;
        const auto file = markerFile();
        if (!Paths::writeFileAtomically(file, nlohmann::json{{"table", table}}.dump()) || !apply(*text, netns)) {
            ::close(netns);
            DataFile::remove(file);
            return false;
        }
        netns_ = netns;
        marker_ = file;
        table_ = table;
    } else if (!apply(*text, netns_)) {
        return false;
    }
    rules_ = rules;
    if (!exitHookInstalled_) {
        exitHookInstalled_ = true;
        std::atexit([] { KillSwitch::shared().release(); });
    }
    return true;
}

void KillSwitch::release() {
    std::lock_guard lock(mutex_);
    if (!rules_) return;
    // A table nft would not delete keeps its marker, so the next start deletes it.
    if (apply(deletion(table_), netns_)) DataFile::remove(marker_);
    ::close(netns_);
    netns_ = -1;
    rules_.reset();
}

std::optional<KillSwitch::Rules> KillSwitch::engaged() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

void KillSwitch::removeLeftover() {
    std::lock_guard lock(mutex_);
    if (rules_) return;
    // Whatever the marker holds, whether it can be read, and also with no
    // marker at all (a data folder cleared after a crash): the name is this
    // data root's, and one app runs per data root, so a table of that name
    // here is a leftover. One made in another namespace went with it or is out
    // of reach. It is looked for first, so a start that finds none (or may
    // not look: no capability) changes nothing and loads no nftables context.
    if (NftablesTable::exists(NFPROTO_INET, tableName()) == true) {
        if (auto failure = NftablesContext().run("delete table inet " + tableName() + "\n"))
            StandardOutput::print("Kill switch: the table an earlier run left could not be deleted: " + *failure);
    }
    // Read without blocking: a FIFO or device there is refused, as a link is.
    const auto file = markerFile();
    const auto contents = DataFile::read(file);
    if (contents.missing()) return;
    if (contents.bytes) {
        const auto marker = JSONReading::parse(*contents.bytes);
        if (JSONRecord(marker).optionalString("table")) DataFile::remove(file);
        else Paths::moveAside(file);  // not what engage writes: damage
    } else if (contents.refused()) {
        Paths::moveAside(file);
    }
    // Not read for another reason (no descriptor left, an I/O error): the file
    // is no damage and stays for the next start.
}
