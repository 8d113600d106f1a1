#pragma once

#include <optional>
#include <string>

namespace OpenVPN {

// Where the kernel's routing sends a packet for an address, as `ip route get`
// asks it over rtnetlink, in the calling thread's network namespace.
class RouteLookup {
public:
    // The name of the link it leaves by ("lo" for this host's own
    // addresses); none when nothing routes it (no route, unreachable,
    // prohibited) or the address is no address.
    static std::optional<std::string> linkFor(const std::string& address);
};

}  // namespace OpenVPN
