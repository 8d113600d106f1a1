#include "networkextension/KillSwitch.h"

#include <arpa/inet.h>
#include <fcntl.h>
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
#include "foundation/Subprocess.h"
#include "networkextension/NEPrivileges.h"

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
    unsigned char bytes[16];
    char canonical[INET6_ADDRSTRLEN];
    if (::inet_pton(AF_INET, text.c_str(), bytes) == 1 && ::inet_ntop(AF_INET, bytes, canonical, sizeof canonical))
        return std::string("ip ") + direction + " " + canonical;
    if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1 && ::inet_ntop(AF_INET6, bytes, canonical, sizeof canonical))
        return std::string("ip6 ") + direction + " " + canonical;
    return std::nullopt;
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

std::optional<std::string> script(const std::string& table, const KillSwitch::Rules& rules) {
    if (!isInterfaceName(rules.interfaceName)) return std::nullopt;
    std::string out = "\t\toifname \"lo\" accept\n\t\toifname \"" + rules.interfaceName + "\" accept\n";
    std::string in = "\t\tiifname \"lo\" accept\n\t\tiifname \"" + rules.interfaceName + "\" accept\n";
    // What keeps a desktop on its network: DHCP, so a lease renews (a renewal
    // is unicast UDP to the DHCP server), and IPv6 neighbour and router
    // discovery, only from the link itself (hop limit 255), so the gateway to
    // an IPv6 server stays reachable.
    out += "\t\tmeta nfproto ipv4 udp sport 68 udp dport 67 accept\n"
           "\t\tmeta nfproto ipv6 udp sport 546 udp dport 547 accept\n"
           "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } ip6 hoplimit 255 accept\n";
    in += "\t\tmeta nfproto ipv4 udp sport 67 udp dport 68 accept\n"
          "\t\tmeta nfproto ipv6 udp sport 547 udp dport 546 accept\n"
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
    return deletion(table) + "table inet " + table + " {\n" +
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
        nlohmann::json marker{{"table", table}, {"netns", static_cast<unsigned long long>(namespaceInode(netns))}};
        const auto file = markerFile();
        if (!Paths::writeFileAtomically(file, marker.dump()) || !apply(*text, netns)) {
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
    apply(deletion(table_), netns_);
    forget();
}

void KillSwitch::forget() {
    if (netns_ >= 0) ::close(netns_);
    netns_ = -1;
    rules_.reset();
    DataFile::remove(marker_);
}

std::optional<KillSwitch::Rules> KillSwitch::engaged() const {
    std::lock_guard lock(mutex_);
    return rules_;
}

void KillSwitch::removeLeftover() {
    std::lock_guard lock(mutex_);
    if (rules_) return;
    // Read without blocking: a FIFO or device there is refused and set aside, as damage is.
    const auto contents = DataFile::read(markerFile());
    if (contents.missing()) return;
    if (!contents.bytes) {
        Paths::moveAside(markerFile());
        return;
    }
    const auto marker = JSONReading::parse(*contents.bytes);
    // Read field by field: a value of another type is damage, not a reason to throw.
    JSONRecord record(marker);
    const auto table = record.string("table");
    const auto netns = static_cast<ino_t>(record.integer("netns", 0, 0));
    // Only our own name, and only here: a table made in another namespace went with it or is out of reach.
    if (table == tableName() && netns == currentNamespaceInode()) apply(deletion(table), -1);
    DataFile::remove(markerFile());
}
