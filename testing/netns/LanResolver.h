#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "netns/NamespaceHttpHost.h"
#include "netns/NamespaceNameServer.h"
#include "netns/NetworkNamespaces.h"

// The resolver a dual-stack LAN hands out, beside any tunnel: dnsmasq on an
// IPv4 and an IPv6 address of the server side's end of the veth (the client
// gets an IPv6 address on that link, as router advertisements give one),
// answering its name with lanAnswer and counting its queries, and a listener
// at the IPv6 address's DNS-over-TLS port (853), which a query over TLS
// would reach. Everything goes with this object; the addresses stay with the
// namespaces.
class LanResolver {
public:
    static constexpr const char* address = "198.51.100.53";
    static constexpr const char* ipv6Address = "2001:db8:100::53";
    static constexpr const char* clientIPv6Address = "2001:db8:100::2";
    static constexpr const char* lanAnswer = "198.51.100.77";

    // name: the name it answers. folder: a private folder for its logs.
    static std::unique_ptr<LanResolver> make(const NetworkNamespaces& namespaces, const std::string& name,
                                             const std::filesystem::path& folder, std::string* why = nullptr);

    // The queries for its name that reached it so far, over either family.
    int queries();
    std::string output() const { return ipv4_->output() + ipv6_->output(); }

private:
    LanResolver() = default;

    std::string name_;
    std::unique_ptr<NamespaceNameServer> ipv4_;
    std::unique_ptr<NamespaceNameServer> ipv6_;
    std::unique_ptr<NamespaceHttpHost> tls_;
};
