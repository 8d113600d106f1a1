#include <gtest/gtest.h>

#include "openvpn/ConfigurationParser.h"

namespace {
using OpenVPN::ConfigurationError;
using OpenVPN::ConfigurationParser;

const char* clientConfiguration = R"(# service configuration
client
dev tun
proto tcp
remote  de1.example.net 443
remote "de2.example.net" 1194 udp
auth-user-pass
cipher AES-256-GCM   ; trailing comment
<ca>
-----BEGIN CERTIFICATE-----
MIIB
-----END CERTIFICATE-----
</ca>
<tls-crypt>
key bytes
</tls-crypt>
)";

TEST(ConfigurationParserTest, ReadsDirectivesAndInlineBlocks) {
    auto result = ConfigurationParser::parsed(clientConfiguration);
    ASSERT_TRUE(result) << result.error->localizedDescription;
    const auto& configuration = *result.configuration;
    EXPECT_EQ(configuration.directive("cipher"), (std::vector<std::string>{"AES-256-GCM"}));
    EXPECT_EQ(configuration.directive("client"), (std::vector<std::string>{}));
    EXPECT_FALSE(configuration.directive("ca"));
    EXPECT_EQ(configuration.block("ca"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(configuration.block("tls-crypt"), "key bytes\n");
    using Remote = OpenVPN::Configuration::Remote;
    EXPECT_EQ(configuration.remotes(),
              (std::vector<Remote>{{"de1.example.net", "443", "tcp"}, {"de2.example.net", "1194", "udp"}}));
    EXPECT_EQ(configuration.text(), clientConfiguration);
}

TEST(ConfigurationParserTest, AcceptsRemotesInsideConnectionProfilesAndWindowsLineEnds) {
    EXPECT_TRUE(ConfigurationParser::parsed("client\r\n<connection>\r\nremote a.example.net 443\r\n</connection>\r\n"));
}

TEST(ConfigurationParserTest, RejectsTextsThatAreNoUsableConfiguration) {
    struct Case {
        const char* text;
        ConfigurationError::Kind kind;
    };
    const Case cases[] = {
        {"", ConfigurationError::Kind::missingRemote},
        {"client\ndev tun\n", ConfigurationError::Kind::missingRemote},
        {"remote a.example.net\n<ca>\nMIIB\n", ConfigurationError::Kind::malformed},
        {"remote a.example.net\n</ca>\n", ConfigurationError::Kind::malformed},
        {"remote \"a.example.net\n", ConfigurationError::Kind::malformed},
    };
    for (const auto& c : cases) {
        auto result = ConfigurationParser::parsed(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error->kind, c.kind) << c.text;
    }
}

// Anything that would run a command, load code or write a file is refused,
// wherever it stands.
TEST(ConfigurationParserTest, RefusesDirectivesAMobileClientDoesNotHonour) {
    const char* refused[] = {"up /tmp/x.sh",
                             "down /tmp/x.sh",
                             "script-security 2",
                             "plugin /lib/evil.so",
                             "management 127.0.0.1 7505",
                             "management-hold",
                             "log /tmp/openvpn.log",
                             "log-append /tmp/o.log",
                             "status /tmp/status",
                             "writepid /tmp/pid",
                             "tls-verify /bin/check",
                             "auth-user-pass-verify /bin/v via-env",
                             "client-connect /bin/c",
                             "client-disconnect /bin/d",
                             "learn-address /bin/l",
                             "ipchange /bin/i",
                             "route-up /bin/r",
                             "route-pre-down /bin/r",
                             "iproute /bin/ip",
                             "--up /tmp/x.sh",
                             "tls-export-cert /tmp",
                             "daemon",
                             "config /etc/other.conf"};
    for (const char* line : refused) {
        auto result = ConfigurationParser::parsed(std::string("remote a.example.net 443\n") + line + "\n");
        ASSERT_FALSE(result) << line;
        EXPECT_EQ(result.error->kind, ConfigurationError::Kind::unsupportedDirective) << line;
    }
    auto nested = ConfigurationParser::parsed("<connection>\nremote a.example.net\nup /tmp/x.sh\n</connection>\n");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error->directive, "up");
    // Words that only look alike stay allowed.
    EXPECT_TRUE(ConfigurationParser::parsed("remote a.example.net\nverb 3\nauth-user-pass\nremote-cert-tls server\n"));
}

}  // namespace
