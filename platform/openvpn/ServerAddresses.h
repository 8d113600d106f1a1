#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace OpenVPN {

// The configuration as openvpn gets it, with every name openvpn would look
// up to reach its server already looked up: each `remote` (at the top and in
// a <connection>) and the `http-proxy` name their addresses instead. The
// names table goes up at the first CONNECTED and holds through reconnects,
// when a query of openvpn's own would go into a tunnel that is down; so
// openvpn never asks, and what it needs was asked before the table, as any
// program asks. A name of several addresses becomes a remote (or a
// <connection>) for each, in the resolver's order, as openvpn would try
// them; `remote-random-hostname` is honoured in the name looked up and then
// goes, the remotes being addresses. The rest of the text is kept line for
// line.
class ServerAddresses {
public:
    // The addresses of name for family (AF_INET, AF_INET6 or AF_UNSPEC), as
    // inet_ntop writes them; empty when it has none.
    using Lookup = std::function<std::vector<std::string>(const std::string& name, int family)>;

    struct Result {
        std::string configuration;
        // Every address a remote names, looked up or written so, each once:
        // what the VPN server's own traffic may go to.
        std::vector<std::string> servers;
        // Names that were not found, for the tunnel's log; their remotes are left out.
        std::vector<std::string> notes;
        // Why openvpn cannot be started: no remote left, or the proxy's name not found.
        std::optional<std::string> failure;
    };

    static Result resolve(const std::string& configuration, const Lookup& lookup);
    // Adds address to list unless it is there: each once, in the order first met.
    static void addOnce(std::vector<std::string>& list, const std::string& address);
    // The machine's resolver, as any program asks it (getaddrinfo).
    static std::vector<std::string> systemLookup(const std::string& name, int family);
};

}  // namespace OpenVPN
