#pragma once

#include <optional>
#include <string>

#include "openvpn/PushedNameServers.h"

namespace OpenVPN {

// The tunnel's name servers in the system's resolver: systemd-resolved's
// settings for the tunnel's link, over its D-Bus API (org.freedesktop.resolve1
// on the system bus). The link gets the pushed servers, the routing domain
// "~." so that every name is looked up there and nowhere else, the pushed
// domains to search, and the default route. resolved drops all of it itself
// when the link goes away, so a crash leaves nothing behind.
//
// Each call opens a private connection and closes it: a system bus that goes
// away never takes the process with it. A resolved in another network
// namespace, whose links are not ours, is left alone.
class ResolvedLink {
public:
    // Hands settings to resolved for the interface: none when done, else
    // why they were not applied.
    std::optional<std::string> apply(const std::string& interfaceName, const PushedNameServers::Settings& settings);
    // Takes them back if the interface they were given to is still there.
    void revert();

private:
    std::string interface_;
    unsigned index_ = 0;
};

}  // namespace OpenVPN
