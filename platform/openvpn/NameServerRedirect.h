#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "nftables/NftablesContext.h"

namespace OpenVPN {

// Every name query through the tunnel, whoever asks and whatever resolver
// they ask: an nftables table of the app's own (tableName()) sends each DNS
// query (UDP and TCP port 53) that would leave by another link to the first
// name server of its family it is given, through the tunnel (its source then
// the tunnel's address, as the server expects), and refuses what would still
// leave by another link (a query of a family without a server, DNS over TLS
// on port 853, mDNS and LLMNR on ports 5353 and 5355, multicast or not); a
// redirected query that routing sends elsewhere (a server the tunnel does not
// route) is dropped. Queries to this host's own addresses (a local stub
// resolver) keep their way, the stub's own queries are then caught as they
// leave; so does everything else to the VPN server, which may listen on
// port 53.
//
// The table is owned by this object's netlink socket, made in the network
// namespace of the thread that first installs it: the kernel removes it when
// the socket closes, so it goes with the process however that ends. Needs
// CAP_NET_ADMIN in the effective set (root, or the file capability). Not
// thread-safe; one object per tunnel.
class NameServerRedirect {
public:
    NameServerRedirect() = default;
    ~NameServerRedirect();
    NameServerRedirect(const NameServerRedirect&) = delete;
    NameServerRedirect& operator=(const NameServerRedirect&) = delete;

    // Puts the table in place for the tunnel's interface, replacing an
    // installed one in one step; none when done, else why (and nothing
    // changed). nameServers: IPv4 and IPv6 literals, in the order pushed,
    // those the tunnel routes (none: every query beside the tunnel is
    // refused); vpnServers: the addresses of the VPN server (others are
    // left out).
    std::optional<std::string> install(const std::string& interfaceName, const std::vector<std::string>& nameServers,
                                       const std::vector<std::string>& vpnServers);
    void remove();

    // "corvel_names_<tunnel interface>", of the data root.
    static std::string tableName();

private:
    std::unique_ptr<NftablesContext> nft_;
    bool installed_ = false;
};

}  // namespace OpenVPN
