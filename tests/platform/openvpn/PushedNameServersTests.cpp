/*
 * Checks PushedNameServers. `take` tests one pushed option and either adds it to Settings or
 * returns why it was refused. `read` consumes management lines one by one: it collects the
 * foreign_option_<n> values of an ">UPDOWN:UP" report and, only at its END line, replaces the
 * settings and refusals. Servers are kept in a normalised spelling, domains in lower case, and
 * repeats once. At most `limit` of each are kept. Until a complete report has been read,
 * `settings()` is nullopt.
 */
#include <gtest/gtest.h>

#include "openvpn/PushedNameServers.h"

namespace OpenVPN {
// Failures show the lists, not bytes.
void PrintTo(const PushedNameServers::Settings& settings, std::ostream* out) {
    *out << "servers {";
    // Found by googletest through argument-dependent lookup because it sits in the OpenVPN
    // namespace.
    for (const auto& server : settings.servers) *out << " " << server;
    *out << " } domains {";
    for (const auto& domain : settings.domains) *out << " " << domain;
    *out << " }";
}
}  // namespace OpenVPN

namespace {
using OpenVPN::PushedNameServers;
using Settings = PushedNameServers::Settings;

// What openvpn 2.6 writes with --management-up-down when the tunnel comes
// up: the options numbered in the order pushed, the newest listed first.
void report(PushedNameServers& pushed, const std::vector<std::string>& options) {
    // The carriage return is the one the wire carries; `read` must accept a line with or without
    // it.
    pushed.read(">UPDOWN:UP\r");
    pushed.read(">UPDOWN:ENV,script_type=up");
    // Counts down, so with three options foreign_option_3 arrives first and foreign_option_1 last.
    // The settings must still come out in the order 1, 2, 3, so `read` has to order them by
    // number, not by arrival.
    for (size_t n = options.size(); n > 0; --n)
        pushed.read(">UPDOWN:ENV,foreign_option_" + std::to_string(n) + "=" + options[n - 1]);
    // An ordinary environment line inside the report, which `read` must skip.
    pushed.read(">UPDOWN:ENV,dev=cvt0");
    pushed.read(">UPDOWN:ENV,END\r");
}

// A domain of length characters, in labels of at most 63.
std::string domainOfLength(size_t length) {
    std::string name;
    while (name.size() < length) name += name.size() % 64 == 63 ? '.' : 'a';
    return name;
}

TEST(PushedNameServersTest, TakesOnlyWellFormedServersAndDomainsAndSaysWhyNot) {
    struct Case {
        std::string option;
        bool taken;
        // Matched as a substring of the refusal. A null means `take` returns nullopt, either
        // because the option was taken or because it is not a name-server option at all.
        const char* refusal;  // none: taken, or no name-server option at all
    };
    // Option names are case-sensitive: "dns" is ignored, not refused. DOMAIN-SEARCH, NTP and
    // routes are also passed over silently. A double space counts as more than one value. DNS
    // takes an IPv6 address, but DNS6 refuses an IPv4 one.
    const Case cases[] = {
        {"dhcp-option DNS 192.0.2.1", true, nullptr},
        {"dhcp-option DNS 2001:db8::53", true, nullptr},  // openvpn 2.6 takes an IPv6 address here too
        {"dhcp-option DNS6 2001:db8::1", true, nullptr},
        {"dhcp-option DOMAIN corp.example", true, nullptr},
        {"dhcp-option DOMAIN Corp_1.Example.", true, nullptr},
        {"dhcp-option DOMAIN " + domainOfLength(253), true, nullptr},
        {"dhcp-option DOMAIN " + std::string(63, 'a') + ".example", true, nullptr},
        {"dhcp-option DNS6 192.0.2.1", false, "an IPv4 address given as an IPv6 one"},
        {"dhcp-option DNS 192.0.2", false, "not an IP address"},
        {"dhcp-option DNS 192.0.2.1.5", false, "not an IP address"},
        {"dhcp-option DNS 0.0.0.0", false, "the unspecified address"},
        {"dhcp-option DNS 127.0.0.53", false, "a loopback address"},
        {"dhcp-option DNS 224.0.0.251", false, "a multicast address"},
        {"dhcp-option DNS 239.255.255.250", false, "a multicast address"},
        {"dhcp-option DNS 255.255.255.255", false, "the broadcast address"},
        {"dhcp-option DNS ::1", false, "a loopback address"},
        {"dhcp-option DNS6 ff02::fb", false, "a multicast address"},
        {"dhcp-option DNS ::ffff:127.0.0.1", false, "an IPv4-mapped address"},
        {"dhcp-option DNS 192.0.2.1 192.0.2.2", false, "more than one value"},
        {"dhcp-option DNS  192.0.2.1", false, "more than one value"},
        {"dhcp-option DNS 192.0.2.1;rm", false, "not an IP address"},
        {"dhcp-option DOMAIN", false, "no value"},
        {"dhcp-option DOMAIN .", false, "no domain name"},
        {"dhcp-option DOMAIN a..example", false, "an empty label"},
        {"dhcp-option DOMAIN -corp.example", false, "a label begins or ends with '-'"},
        {"dhcp-option DOMAIN corp-.example", false, "a label begins or ends with '-'"},
        {"dhcp-option DOMAIN c\xc3\xa9.example", false, "a character other than a letter, a digit, '-' or '_'"},
        {"dhcp-option DOMAIN corp.example/x", false, "a character other than"},
        {"dhcp-option DOMAIN " + std::string(64, 'a') + ".example", false, "a label longer than 63 characters"},
        {"dhcp-option DOMAIN " + domainOfLength(254), false, "longer than 253 characters (254)"},
        {"dhcp-option dns 192.0.2.1", false, nullptr},
        {"dhcp-option DOMAIN-SEARCH corp.example", false, nullptr},
        {"dhcp-option NTP 192.0.2.1", false, nullptr},
        {"route 10.0.0.0 255.0.0.0", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Settings settings;
        const auto refusal = PushedNameServers::take(c.option, settings);
        // A taken option adds exactly one entry, to servers or to domains; a refused one adds
        // nothing.
        EXPECT_EQ(settings.servers.size() + settings.domains.size(), c.taken ? 1u : 0u);
        if (c.refusal)
            EXPECT_NE(refusal.value_or("").find(c.refusal), std::string::npos) << refusal.value_or("none");
        else
            EXPECT_EQ(refusal, std::nullopt);
    }
}

TEST(PushedNameServersTest, ReadsTheLastCompleteUpReport) {
    PushedNameServers pushed;
    // A STATE line belongs to no report, so nothing has been settled yet.
    pushed.read(">STATE:1797281403,CONNECTED,SUCCESS,192.0.2.2,198.51.100.1,1194,,");
    EXPECT_EQ(pushed.settings(), std::nullopt);

    // The server's order, each refusal said once with its reason.
    report(pushed, {"dhcp-option DNS 192.0.2.1", "route-gateway 192.0.2.1", "dhcp-option DOMAIN Corp.Example",
                    "dhcp-option DNS 192.0.2.1", "dhcp-option DNS6 2001:DB8::0:1", "dhcp-option DNS bogus\x1b[2J",
                    "dhcp-option DNS 198.51.100.53", "dhcp-option DNS 255.255.255.255"});
    EXPECT_EQ(pushed.settings(), (Settings{{"192.0.2.1", "2001:db8::1", "198.51.100.53"}, {"corp.example"}}));
    // Each refusal reads "option: reason". The non-printing byte in the pushed text is shown as
    // '?'.
    EXPECT_EQ(pushed.refusals(), (std::vector<std::string>{"dhcp-option DNS bogus?[2J: not an IP address",
                                                           "dhcp-option DNS 255.255.255.255: the broadcast address"}));

    // A report cut short (a down report, or lines outside one) changes nothing.
    pushed.read(">UPDOWN:UP");
    // A DOWN line inside an UP report drops what that report had gathered. The END after it, and
    // any line outside a report, leave the last settings as they were.
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.9");
    pushed.read(">UPDOWN:DOWN");
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.8");
    pushed.read(">UPDOWN:ENV,END");
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.7");
    EXPECT_EQ(pushed.settings(), (Settings{{"192.0.2.1", "2001:db8::1", "198.51.100.53"}, {"corp.example"}}));

    // Only foreign_option_<n> counts, and a new report replaces the last.
    pushed.read(">UPDOWN:UP");
    // Neither a differently named variable nor a non-numeric suffix counts. Numbering need not
    // start at 1: option 3 alone makes the new report, and the refusals are cleared with it.
    pushed.read(">UPDOWN:ENV,route_gateway=dhcp-option DNS 203.0.113.1");
    pushed.read(">UPDOWN:ENV,foreign_option_x=dhcp-option DNS 203.0.113.2");
    pushed.read(">UPDOWN:ENV,foreign_option_3=dhcp-option DNS 203.0.113.3");
    pushed.read(">UPDOWN:ENV,END");
    EXPECT_EQ(pushed.settings(), (Settings{{"203.0.113.3"}, {}}));
    EXPECT_EQ(pushed.refusals(), std::vector<std::string>{});

    // The first eight valid ones of each, and a word on the rest.
    std::vector<std::string> many{"dhcp-option DNS 224.0.0.1"};
    Settings first;
    for (int i = 1; i <= 100; ++i) {
        const auto server = "203.0.113." + std::to_string(i);
        many.push_back("dhcp-option DNS " + server);
        many.push_back("dhcp-option DOMAIN d" + std::to_string(i) + ".example");
        if (first.servers.size() < PushedNameServers::limit) {
            first.servers.push_back(server);
            first.domains.push_back("d" + std::to_string(i) + ".example");
        }
    }
    report(pushed, many);
    EXPECT_EQ(pushed.settings(), first);
    // 100 valid entries of each kind, minus the 8 used, leaves 92. The refusal of the multicast
    // server comes first, then the overflow notes, servers before domains.
    EXPECT_EQ(pushed.refusals(), (std::vector<std::string>{"dhcp-option DNS 224.0.0.1: a multicast address",
                                                           "92 more name servers left out: the first 8 are used",
                                                           "92 more domains left out: the first 8 are used"}));
}

}  // namespace
