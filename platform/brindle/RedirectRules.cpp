#include "brindle/RedirectRules.h"

namespace {
std::string table() { return std::string("inet ") + RedirectRules::tableName; }
}  // namespace

RedirectRules::RedirectRules() = default;

RedirectRules::~RedirectRules() { remove(); }

std::string RedirectRules::ruleset(const Plan& plan) {
    const std::string family = plan.serverAddress.find(':') == std::string::npos ? "ip" : "ip6";
    const std::string server = family + " daddr " + plan.serverAddress + " tcp dport " + std::to_string(plan.serverPort);
    std::string text = "table " + table() + " {\n  flags owner\n";
    // NAT of the first packet of each new connection; the engine's own
    // connection and traffic to this host's addresses keep their way. Every
    // name query, over UDP or TCP, goes to the engine's resolver, whichever
    // server it was for; over IPv6 too where the engine listens on ::1.
    const std::string names = plan.ipv6DNS ? "" : "meta nfproto ipv4 ";
    text += "  chain to_engine {\n"
            "    type nat hook output priority -100; policy accept;\n"
            "    " + server + " return\n"
            "    fib daddr type local return\n"
            "    " + names + "meta l4proto { tcp, udp } th dport 53 redirect to :" + std::to_string(plan.dnsPort) + "\n"
            "    meta nfproto ipv4 meta l4proto tcp redirect to :" + std::to_string(plan.transparentPort) + "\n"
            "  }\n";
    // Name queries that would leave beside the engine (DNS over IPv6 where it
    // has no ::1, DNS over TLS or QUIC but over IPv4 TCP) are refused, not
    // dropped, so a resolver turns to its next server at once. After the NAT
    // above, whatever the engine takes is addressed to this host.
    text += "  chain refuse_names {\n"
            "    type filter hook output priority -1; policy accept;\n"
            "    " + server + " return\n"
            "    fib daddr type local return\n"
            "    meta l4proto { tcp, udp } th dport { 53, 853 } reject\n"
            "  }\n";
    // The LAN's multicast names (mDNS, LLMNR) would ask the link beside the
    // engine, which carries the names meanwhile: refused.
    text += "  chain multicast_names {\n"
            "    type filter hook output priority 0; policy accept;\n"
            "    oifname \"lo\" return\n"
            "    meta l4proto { tcp, udp } th dport { 5353, 5355 } reject with icmpx type admin-prohibited\n"
            "  }\n";
    // What loopback, the engine or the redirect carries may go; everything
    // else would bypass the engine. A redirected packet still names its first
    // way out at this hook, so it is known by its connection, not its device.
    if (plan.killSwitch)
        text += "  chain kill_switch {\n"
                "    type filter hook output priority 0; policy drop;\n"
                "    oifname \"lo\" accept\n"
                "    " + server + " accept\n"
                "    ct status dnat accept\n"
                "  }\n";
    return text + "}\n";
}

std::optional<BrindleError> RedirectRules::removeLeftover() {
    if (!nft_.reachable()) return BrindleError{"The firewall could not be reached (nftables)."};
    // Looked for first, so a start that finds none changes nothing. With the
    // owner flag only a table no live process owns can be left; a live owner
    // (another tunnel's) refuses the delete.
    if (nft_.run("list table " + table() + "\n")) return std::nullopt;
    if (auto failure = nft_.run("delete table " + table() + "\n"))
        return BrindleError{"The firewall rules of an earlier tunnel could not be removed: " + *failure};
    return std::nullopt;
}

std::optional<BrindleError> RedirectRules::install(const Plan& plan) {
    if (!nft_.reachable()) return BrindleError{"The firewall could not be reached (nftables)."};
    if (auto failure = nft_.run(ruleset(plan))) return BrindleError{"The firewall rules could not be set: " + *failure};
    installed_ = true;
    return std::nullopt;
}

void RedirectRules::remove() {
    if (!installed_) return;
    installed_ = false;
    nft_.run("delete table " + table() + "\n");
}
