#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace OpenVPN {

// The name servers and domains an OpenVPN server pushes (dhcp-option DNS,
// DNS6 and DOMAIN), as openvpn reports them on its management interface when
// started with --management-up-down: at each tunnel up a ">UPDOWN:UP" line,
// the up environment as ">UPDOWN:ENV,<name>=<value>" lines, where each pushed
// option is a foreign_option_<n> (numbered in the order pushed, listed newest
// first), and ">UPDOWN:ENV,END". No script runs for it. The text comes from
// the server, so only a plain address or a well-formed domain name is taken,
// in the server's order; every other pushed option is left out, and a name
// server or domain refused is said with its reason.
class PushedNameServers {
public:
    struct Settings {
        std::vector<std::string> servers;  // IPv4 and IPv6 addresses, in the order pushed
        std::vector<std::string> domains;  // lower case, without a trailing dot
        bool operator==(const Settings&) const = default;
    };
    static constexpr size_t limit = 8;  // of each kind, as openvpn's own for DNS

    // One line of the management interface; lines of other kinds pass by.
    void read(std::string_view line);
    // What the last complete up report carried; none before the first.
    const std::optional<Settings>& settings() const { return settings_; }
    // What that report pushed and was not taken, each with why, for the tunnel's log.
    const std::vector<std::string>& refusals() const { return refusals_; }

    // The option's value ("dhcp-option DNS 192.0.2.1") added to settings
    // unless settings already has it (read keeps the first `limit` of each);
    // none when taken or when it is none of the three, else why it was refused.
    static std::optional<std::string> take(std::string_view option, Settings& settings);

private:
    std::optional<std::vector<std::pair<unsigned long, std::string>>> collecting_;  // numbered options
    std::optional<Settings> settings_;
    std::vector<std::string> refusals_;
};

}  // namespace OpenVPN
