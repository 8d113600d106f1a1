/*
 * Tests ConfigurationParser::parsed, which turns OpenVPN configuration text into a result that
 * tests true on success. On success the result holds a configuration with directives, inline
 * blocks, remotes and the original text. On failure it holds an error with a kind, the offending
 * directive and a description. The cases cover reading, word splitting, texts that are malformed
 * or lack a remote, and refusal of every directive outside the client set, including those nested
 * in connection blocks.
 */
#include <gtest/gtest.h>

#include "openvpn/ConfigurationParser.h"

namespace {
using OpenVPN::ConfigurationError;
using OpenVPN::ConfigurationParser;

// Double spaces, a quoted host, a remote with its own protocol, a ';' comment after a value and
// two inline blocks.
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
    // The text after ';' is dropped, leaving one argument.
    EXPECT_EQ(configuration.directive("cipher"), (std::vector<std::string>{"AES-256-GCM"}));
    // A directive with no arguments gives an empty vector, while one that appears only as a block
    // is absent.
    EXPECT_EQ(configuration.directive("client"), (std::vector<std::string>{}));
    EXPECT_FALSE(configuration.directive("ca"));
    // Block text keeps each line's newline, the last one too.
    EXPECT_EQ(configuration.block("ca"), "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(configuration.block("tls-crypt"), "key bytes\n");
    using Remote = OpenVPN::Configuration::Remote;
    // The first remote has no protocol and takes "tcp" from the proto line; the second keeps its
    // own "udp".
    EXPECT_EQ(configuration.remotes(),
              (std::vector<Remote>{{"de1.example.net", "443", "tcp"}, {"de2.example.net", "1194", "udp"}}));
    // text() gives back the input unchanged, comments included.
    EXPECT_EQ(configuration.text(), clientConfiguration);
}

// Client files as services hand them out: every one is taken whole.
TEST(ConfigurationParserTest, AcceptsRealClientConfigurations) {
    // Three profiles: certificate login with tls-auth, a server-managed profile with CRLF line
    // ends, and connection blocks with routes, DNS and "--verb 4" written with dashes.
    const char* accepted[] = {
        // Certificate login with a tls-auth key and its direction.
        "client\ndev tun\nproto udp\nremote vpn.example.net 1194\nresolv-retry infinite\nnobind\npersist-key\n"
        "persist-tun\nremote-cert-tls server\ncipher AES-256-CBC\nauth SHA256\nkey-direction 1\nverb 3\n"
        "<ca>\nMIIB\n</ca>\n<cert>\nMIIC\n</cert>\n<key>\nMIIE\n</key>\n<tls-auth>\n6acef03f\n</tls-auth>\n",
        // A server-managed profile: settings through setenv, a challenge, tls-crypt-v2, Windows line ends.
        "setenv FORWARD_COMPATIBLE 1\r\nsetenv UV_ID 3b7f\r\nsetenv opt block-outside-dns\r\nclient\r\n"
        "server-poll-timeout 4\r\nnobind\r\nremote a.example.net 1194 udp\r\nremote a.example.net 443 tcp\r\n"
        "dev tun\r\ndev-type tun\r\nreneg-sec 604800\r\nauth-user-pass\r\nauth-retry interact\r\n"
        "static-challenge \"Enter code\" 1\r\npush-peer-info\r\ndata-ciphers AES-256-GCM:AES-128-GCM\r\n"
        "<tls-crypt-v2>\r\n-----BEGIN OpenVPN tls-crypt-v2 client key-----\r\nAAAA\r\n</tls-crypt-v2>\r\n",
        // Fallback servers as connection profiles, routes and name servers of the client's own.
        "client\ndev tun\n<connection>\nremote a.example.net 443 tcp\nhttp-proxy 10.0.0.1 8080 auto\n"
        "</connection>\n<connection>\nremote b.example.net 1194 udp\nexplicit-exit-notify 2\n</connection>\n"
        "redirect-gateway def1 bypass-dhcp\nroute 10.8.0.0 255.255.0.0\ndhcp-option DNS 10.8.0.1\nblock-ipv6\n"
        "compress lz4-v2\n--verb 4\n",
    };
    for (const char* text : accepted) {
        auto result = ConfigurationParser::parsed(text);
        EXPECT_TRUE(result) << text << "\n" << (result ? "" : result.error->localizedDescription);
    }
}

// Words are split as OpenVPN's own reader splits them, so what is checked is
// what a client would run.
TEST(ConfigurationParserTest, SplitsWordsAsTheOptionReaderDoes) {
    struct Case {
        const char* line;
        std::vector<std::string> arguments;
    };
    // Double quotes group words. Single quotes keep a backslash as it stands, and outside quotes a
    // backslash escapes a space or quote. A closing quote ends the word, so "a"b gives two words.
    // '#' inside a word is kept, while ';' after a space starts a comment. Tabs split like spaces.
    const Case cases[] = {
        {"verify-x509-name \"CN=vpn example\" subject", {"CN=vpn example", "subject"}},
        {"verify-x509-name 'a \\b' name", {"a \\b", "name"}},
        {"verify-x509-name a\\ b\\\"c", {"a b\"c"}},
        {"verify-x509-name \"a\"b", {"a", "b"}},
        {"verify-x509-name a#b ;c", {"a#b"}},
        {"verify-x509-name\ta\t\tb", {"a", "b"}},
    };
    for (const auto& c : cases) {
        // The leading remote keeps a missing remote from failing the case, so only the splitting
        // is tested.
        auto result = ConfigurationParser::parsed(std::string("remote a.example.net\n") + c.line + "\n");
        ASSERT_TRUE(result) << c.line;
        EXPECT_EQ(result.configuration->directive("verify-x509-name"), c.arguments) << c.line;
    }
}

TEST(ConfigurationParserTest, RejectsTextsThatAreNoUsableConfiguration) {
    struct Case {
        const char* text;
        ConfigurationError::Kind kind;
    };
    // With no remote the kind is missingRemote. An unclosed or stray block, an unclosed quote, a
    // trailing backslash or a block inside a connection is malformed.
    const Case cases[] = {
        {"", ConfigurationError::Kind::missingRemote},
        {"client\ndev tun\n", ConfigurationError::Kind::missingRemote},
        {"remote a.example.net\n<ca>\nMIIB\n", ConfigurationError::Kind::malformed},
        {"remote a.example.net\n</ca>\n", ConfigurationError::Kind::malformed},
        {"remote \"a.example.net\n", ConfigurationError::Kind::malformed},
        {"remote a.example.net\\\n", ConfigurationError::Kind::malformed},
        {"<connection>\nremote a.example.net\n<ca>\nx\n</ca>\n</connection>\n", ConfigurationError::Kind::malformed},
    };
    for (const auto& c : cases) {
        auto result = ConfigurationParser::parsed(c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error->kind, c.kind) << c.text;
    }
}

// Only what a mobile client honours is taken: no command, code, control port,
// file or unknown option, in whatever form it is written.
TEST(ConfigurationParserTest, RefusesEverythingOutsideTheClientDirectives) {
    struct Case {
        std::string line;
        ConfigurationError::Kind kind;
    };
    using Kind = ConfigurationError::Kind;
    // Each line follows a valid remote, so only it can fail. Dashes in front and setenv opt do not
    // hide a directive.
    const Case cases[] = {
        // Commands and scripts.
        {"up /tmp/x.sh", Kind::unsupportedDirective},
        {"down /tmp/x.sh", Kind::unsupportedDirective},
        {"script-security 2", Kind::unsupportedDirective},
        {"route-up /bin/r", Kind::unsupportedDirective},
        {"tls-verify /bin/check", Kind::unsupportedDirective},
        {"auth-user-pass-verify /bin/v via-env", Kind::unsupportedDirective},
        {"learn-address /bin/l", Kind::unsupportedDirective},
        {"ipchange /bin/i", Kind::unsupportedDirective},
        {"--up /tmp/x.sh", Kind::unsupportedDirective},
        {"setenv opt up /tmp/x.sh", Kind::unsupportedDirective},
        // Code loaders.
        {"plugin /lib/evil.so", Kind::unsupportedDirective},
        {"pkcs11-providers /lib/p11.so", Kind::unsupportedDirective},
        {"engine dynamic", Kind::unsupportedDirective},
        {"providers legacy default", Kind::unsupportedDirective},
        // Files read or written, and local control ports.
        {"auth-user-pass /etc/passwd", Kind::unsupportedDirective},
        {"askpass /etc/shadow", Kind::unsupportedDirective},
        {"ca /etc/ssl/ca.pem", Kind::unsupportedDirective},
        {"tls-auth ta.key 1", Kind::unsupportedDirective},
        {"secret static.key", Kind::unsupportedDirective},
        {"http-proxy 10.0.0.1 8080 /etc/credentials", Kind::unsupportedDirective},
        {"config /etc/other.conf", Kind::unsupportedDirective},
        {"log /tmp/openvpn.log", Kind::unsupportedDirective},
        {"status /tmp/status", Kind::unsupportedDirective},
        {"writepid /tmp/pid", Kind::unsupportedDirective},
        {"management 127.0.0.1 7505", Kind::unsupportedDirective},
        {"daemon", Kind::unsupportedDirective},
        // Server and unknown options, blocks too.
        {"mode server", Kind::unsupportedDirective},
        {"fragment 1300", Kind::unsupportedDirective},
        {"<dh>\nMIIB\n</dh>", Kind::unsupportedDirective},
        // Control characters other than tab, which a reader splitting on any white space would take as a break.
        {"script-security\f2", Kind::malformed},
        {"up\v/x.sh", Kind::malformed},
        {"up\r/x.sh", Kind::malformed},
        {std::string("verb 3") + '\0' + "up /x.sh", Kind::malformed},
        {"verb 3\x7f", Kind::malformed},
        {"<ca>\nMII\x1b\n</ca>", Kind::malformed},
    };
    for (const auto& c : cases) {
        auto result = ConfigurationParser::parsed("remote a.example.net 443\n" + c.line + "\n");
        ASSERT_FALSE(result) << c.line;
        EXPECT_EQ(result.error->kind, c.kind) << c.line;
    }
    // The error names the refused directive even when it sits inside a connection block.
    auto nested = ConfigurationParser::parsed("<connection>\nremote a.example.net\nup /tmp/x.sh\n</connection>\n");
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error->directive, "up");
    // A connection profile holds only what reaches a server.
    EXPECT_FALSE(ConfigurationParser::parsed("<connection>\nremote a.example.net\nroute 10.0.0.0\n</connection>\n"));
}

}  // namespace
