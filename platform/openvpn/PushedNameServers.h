#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OpenVPN {

// The name servers and domains an OpenVPN server pushes (dhcp-option DNS,
// DNS6 and DOMAIN), as openvpn reports them on its management interface when
// started with --management-up-down: at each tunnel up a ">UPDOWN:UP" line,
// the up environment as ">UPDOWN:ENV,<name>=<value>" lines, where each pushed
// option is a foreign_option_<n>, and ">UPDOWN:ENV,END". No script runs for
// it. The text comes from the server, so only a plain address or a well-formed
// domain name is taken; every other pushed option is left out.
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

    // The option's value ("dhcp-option DNS 192.0.2.1") added to settings;
    // false when it is none of the three or not well formed.
    static bool take(std::string_view option, Settings& settings);
    // text as a domain name (labels of letters, digits, '-' and '_', at most
    // 63 bytes each, 253 in all), lower case and without the root's dot.
    static std::optional<std::string> domainName(std::string_view text);

private:
    std::optional<Settings> collecting_;
    std::optional<Settings> settings_;
};

}  // namespace OpenVPN
