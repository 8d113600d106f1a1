/*
 * Sets the server side's IPv4 and IPv6 addresses and the client's IPv6 address on the veth. It
 * then starts two name servers in the server's namespace, one per address, each answering name
 * with lanAnswer and logging to its own file in folder. Last it starts a listener on port 853 of
 * the IPv6 address. The first step that fails returns none, with its reason in why.
 */
#include "netns/LanResolver.h"

#include <map>

std::unique_ptr<LanResolver> LanResolver::make(const NetworkNamespaces& namespaces, const std::string& name,
                                               const std::filesystem::path& folder, std::string* why) {
    using Side = NetworkNamespaces::Side;
    auto failed = [why](std::string text) {
        if (why) *why = std::move(text);
        return nullptr;
    };
    // nodad: usable at once, not after duplicate address detection.
    auto addIPv6 = [&](Side side, const std::string& address) {
        return namespaces.run(side, {"ip", "-6", "addr", "add", address + "/64", "dev", "veth0", "nodad"}).succeeded();
    };
    // The server's IPv4 address goes in as /24 and both IPv6 addresses as /64; any failing ip
    // command stops make before anything is started.
    if (!namespaces.addAddress(Side::server, std::string(address) + "/24") || !addIPv6(Side::server, ipv6Address) ||
        !addIPv6(Side::client, clientIPv6Address))
        return failed("the LAN resolver's addresses could not be set (is IPv6 off?)");

    std::unique_ptr<LanResolver> resolver(new LanResolver);
    resolver->name_ = name;
    const auto& server = namespaces.name(Side::server);
    const std::map<std::string, std::string> answers{{name, lanAnswer}};
    resolver->ipv4_ = std::make_unique<NamespaceNameServer>(server, address, answers, folder / "lan-dns.log");
    resolver->ipv6_ = std::make_unique<NamespaceNameServer>(server, ipv6Address, answers, folder / "lan-dns6.log");
    if (!resolver->ipv4_->listening() || !resolver->ipv6_->listening())
        return failed("the LAN resolver did not start:\n" + resolver->output());
    resolver->tls_ = std::make_unique<NamespaceHttpHost>(server, ipv6Address, 853, "reached");
    if (!resolver->tls_->listening())
        return failed("the LAN resolver's DNS-over-TLS port could not listen");
    return resolver;
}

int LanResolver::queries() {
    const int ipv4 = ipv4_->queries(name_);
    const int ipv6 = ipv6_->queries(name_);
    // A count of -1 from either server gives -1 for the whole; otherwise the two are summed, e.g.
    // 2 queries over IPv4 and 1 over IPv6 give 3.
    return ipv4 < 0 || ipv6 < 0 ? -1 : ipv4 + ipv6;
}
