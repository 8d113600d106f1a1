#include "openvpn/NameServerRedirect.h"

#include <algorithm>
#include <cctype>

#include "foundation/IPAddress.h"
#include "networkextension/KillSwitch.h"

namespace OpenVPN {
namespace {
// Addresses as nft must read them, by family (text from outside never
// reaches the table as given: it is parsed and written back).
struct Addresses {
    std::vector<std::string> four;
    std::vector<std::string> six;
};

// Each address once, in the order given.
Addresses addresses(const std::vector<std::string>& texts) {
    Addresses parsed;
    for (const auto& text : texts) {
        const auto address = IPAddress::parse(text);
        if (!address) continue;
        auto& list = address->isIPv6() ? parsed.six : parsed.four;
        if (std::find(list.begin(), list.end(), address->text) == list.end()) list.push_back(address->text);
    }
    return parsed;
}

// "\t\t<match> return" for each address: the VPN server's own traffic keeps its
// way, also to port 53, where servers listen to pass firewalls.
std::string exempt(const Addresses& vpnServers) {
    std::string rules;
    for (const auto& address : vpnServers.four) rules += "\t\tip daddr " + address + " return\n";
    for (const auto& address : vpnServers.six) rules += "\t\tip6 daddr " + address + " return\n";
    return rules;
}

bool isInterfaceName(const std::string& name) {
    return !name.empty() && name.size() < 16 &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) != 0; });
}

std::string ruleset(const std::string& table, const std::string& tunnel, const Addresses& nameServers,
                    const Addresses& vpnServers) {
    const std::string dns = "meta l4proto { tcp, udp } th dport 53";
    const std::string links = "{ \"lo\", \"" + tunnel + "\" }";
    const std::string server = exempt(vpnServers);
    std::string redirect;
    if (!nameServers.four.empty())
        redirect += "\t\tmeta nfproto ipv4 " + dns + " dnat ip to " + nameServers.four.front() + "\n";
    if (!nameServers.six.empty())
        redirect += "\t\tmeta nfproto ipv6 " + dns + " dnat ip6 to " + nameServers.six.front() + "\n";
    // NAT sees the first packet of each connection. At the output hook a
    // redirected packet still names the link it was first routed to, so it is
    // known there by its connection and checked on the link it really takes
    // after routing; there is no refusal then, only a drop, and the VPN
    // server's exemption does not cover it (a server that pushes its own
    // address). A flow that began before the table, or a query of a family
    // without a server, is refused; so are DNS over TLS and the LAN's
    // multicast names (mDNS, LLMNR), which no redirect carries.
    return "table inet " + table + " {\n\tflags owner\n" +
           "\tchain steer {\n\t\ttype nat hook output priority -100; policy accept;\n"
           "\t\toifname \"" + tunnel + "\" return\n"
           "\t\tfib daddr type local return\n" + server + redirect + "\t}\n" +
           // The server takes only the tunnel's address as a source.
           "\tchain tunnel_source {\n\t\ttype nat hook postrouting priority 100; policy accept;\n"
           "\t\toifname \"" + tunnel + "\" ct status dnat " + dns + " masquerade\n\t}\n" +
           "\tchain refuse {\n\t\ttype filter hook output priority 0; policy accept;\n"
           "\t\toifname " + links + " return\n" + server +
           "\t\tmeta l4proto { tcp, udp } th dport { 853, 5353, 5355 } reject with icmpx type admin-prohibited\n"
           "\t\tct status dnat return\n"
           "\t\t" + dns + " reject with icmpx type admin-prohibited\n\t}\n" +
           "\tchain leaving {\n\t\ttype filter hook postrouting priority 0; policy accept;\n"
           "\t\toifname " + links + " return\n"
           "\t\tct status dnat " + dns + " drop\n" + server +
           "\t\t" + dns + " drop\n\t}\n}\n";
}
}  // namespace

NameServerRedirect::~NameServerRedirect() { remove(); }

std::string NameServerRedirect::tableName() { return "corvel_names_" + KillSwitch::interfaceName(); }

std::optional<std::string> NameServerRedirect::install(const std::string& interfaceName,
                                                       const std::vector<std::string>& nameServers,
                                                       const std::vector<std::string>& vpnServers) {
    const auto servers = addresses(nameServers);
    if (!isInterfaceName(interfaceName)) return "the tunnel's interface name " + interfaceName + " cannot be used";
    if (!nft_) {
        // Its socket, and with it the table, belongs to this thread's network namespace.
        nft_ = std::make_unique<NftablesContext>();
        if (!nft_->reachable()) {
            nft_.reset();
            return "nftables could not be reached";
        }
    }
    // One transaction: the old table goes only with the new one in place.
    const auto table = tableName();
    std::string commands = installed_ ? "delete table inet " + table + "\n" : std::string();
    commands += ruleset(table, interfaceName, servers, addresses(vpnServers));
    if (auto failure = nft_->run(commands)) return "nftables refused the table (" + *failure + ")";
    installed_ = true;
    return std::nullopt;
}

void NameServerRedirect::remove() {
    if (!installed_) return;
    installed_ = false;
    nft_->run("delete table inet " + tableName() + "\n");
}

}  // namespace OpenVPN
