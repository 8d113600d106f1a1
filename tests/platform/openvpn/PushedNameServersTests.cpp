#include <gtest/gtest.h>

#include "openvpn/PushedNameServers.h"

namespace OpenVPN {
// Failures show the lists, not bytes.
void PrintTo(const PushedNameServers::Settings& settings, std::ostream* out) {
    *out << "servers {";
    for (const auto& server : settings.servers) *out << " " << server;
    *out << " } domains {";
    for (const auto& domain : settings.domains) *out << " " << domain;
    *out << " }";
}
}  // namespace OpenVPN

namespace {
using OpenVPN::PushedNameServers;
using Settings = PushedNameServers::Settings;

// What openvpn 2.6 writes with --management-up-down when the tunnel comes up.
void report(PushedNameServers& pushed, const std::vector<std::string>& options) {
    pushed.read(">UPDOWN:UP\r");
    pushed.read(">UPDOWN:ENV,dev=cvt0");
    int n = 0;
    for (const auto& option : options) pushed.read(">UPDOWN:ENV,foreign_option_" + std::to_string(++n) + "=" + option);
    pushed.read(">UPDOWN:ENV,script_type=up");
    pushed.read(">UPDOWN:ENV,END\r");
}

TEST(PushedNameServersTest, TakesOnlyWellFormedServersAndDomains) {
    struct Case {
        const char* option;
        bool taken;
    };
    const Case cases[] = {
        {"dhcp-option DNS 192.0.2.1", true},
        {"dhcp-option DNS 2001:db8::53", true},  // openvpn 2.6 takes an IPv6 address here too
        {"dhcp-option DNS6 2001:db8::1", true},
        {"dhcp-option DOMAIN corp.example", true},
        {"dhcp-option DOMAIN Corp_1.Example.", true},
        {"dhcp-option DNS6 192.0.2.1", false},
        {"dhcp-option DNS 192.0.2", false},
        {"dhcp-option DNS 192.0.2.1.5", false},
        {"dhcp-option DNS 0.0.0.0", false},
        {"dhcp-option DNS 127.0.0.53", false},
        {"dhcp-option DNS 224.0.0.251", false},
        {"dhcp-option DNS ::1", false},
        {"dhcp-option DNS ::ffff:127.0.0.1", false},
        {"dhcp-option DNS 192.0.2.1 192.0.2.2", false},
        {"dhcp-option DNS  192.0.2.1", false},
        {"dhcp-option DNS 192.0.2.1;rm", false},
        {"dhcp-option dns 192.0.2.1", false},
        {"dhcp-option DOMAIN-SEARCH corp.example", false},
        {"dhcp-option NTP 192.0.2.1", false},
        {"dhcp-option DOMAIN .", false},
        {"dhcp-option DOMAIN a..example", false},
        {"dhcp-option DOMAIN -corp.example", false},
        {"dhcp-option DOMAIN corp-.example", false},
        {"dhcp-option DOMAIN c\xc3\xa9.example", false},
        {"dhcp-option DOMAIN corp.example/x", false},
        {"dhcp-option DOMAIN", false},
        {"route 10.0.0.0 255.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        Settings settings;
        EXPECT_EQ(PushedNameServers::take(c.option, settings), c.taken);
        EXPECT_EQ(settings.servers.size() + settings.domains.size(), c.taken ? 1u : 0u);
    }
    EXPECT_EQ(PushedNameServers::domainName("Corp_1.Example."), "corp_1.example");
    EXPECT_EQ(PushedNameServers::domainName(std::string(63, 'a') + ".example"), std::string(63, 'a') + ".example");
    EXPECT_EQ(PushedNameServers::domainName(std::string(64, 'a') + ".example"), std::nullopt);
    std::string long254;
    while (long254.size() < 254) long254 += "abcdefghi.";
    EXPECT_EQ(PushedNameServers::domainName(long254.substr(0, 254)), std::nullopt);
}

TEST(PushedNameServersTest, ReadsTheLastCompleteUpReport) {
    PushedNameServers pushed;
    pushed.read(">STATE:1797281403,CONNECTED,SUCCESS,192.0.2.2,198.51.100.1,1194,,");
    EXPECT_EQ(pushed.settings(), std::nullopt);

    report(pushed, {"dhcp-option DNS 192.0.2.1", "route-gateway 192.0.2.1", "dhcp-option DOMAIN Corp.Example",
                    "dhcp-option DNS 192.0.2.1", "dhcp-option DNS6 2001:DB8::0:1", "dhcp-option DNS bogus"});
    EXPECT_EQ(pushed.settings(), (Settings{{"192.0.2.1", "2001:db8::1"}, {"corp.example"}}));

    // A report cut short (a down report, or lines outside one) changes nothing.
    pushed.read(">UPDOWN:UP");
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.9");
    pushed.read(">UPDOWN:DOWN");
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.8");
    pushed.read(">UPDOWN:ENV,END");
    pushed.read(">UPDOWN:ENV,foreign_option_1=dhcp-option DNS 203.0.113.7");
    EXPECT_EQ(pushed.settings(), (Settings{{"192.0.2.1", "2001:db8::1"}, {"corp.example"}}));

    // Only foreign_option_<n> counts, and a new report replaces the last.
    pushed.read(">UPDOWN:UP");
    pushed.read(">UPDOWN:ENV,route_gateway=dhcp-option DNS 203.0.113.1");
    pushed.read(">UPDOWN:ENV,foreign_option_x=dhcp-option DNS 203.0.113.2");
    pushed.read(">UPDOWN:ENV,foreign_option_3=dhcp-option DNS 203.0.113.3");
    pushed.read(">UPDOWN:ENV,END");
    EXPECT_EQ(pushed.settings(), (Settings{{"203.0.113.3"}, {}}));

    // At most eight of each, as openvpn keeps.
    std::vector<std::string> many;
    for (int i = 1; i <= 12; ++i) many.push_back("dhcp-option DNS 203.0.113." + std::to_string(i));
    report(pushed, many);
    ASSERT_TRUE(pushed.settings());
    EXPECT_EQ(pushed.settings()->servers.size(), PushedNameServers::limit);
    EXPECT_EQ(pushed.settings()->servers.back(), "203.0.113.8");
}

}  // namespace
