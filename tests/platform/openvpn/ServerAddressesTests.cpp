// The configuration openvpn is handed: every name it would look up to reach
// its server already looked up, through a scripted resolver.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <map>
#include <regex>

#include "openvpn/ConfigurationParser.h"
#include "openvpn/ServerAddresses.h"

namespace {
using OpenVPN::ServerAddresses;

// A remote line inside the <ca> block: every case appends it to its expected text unchanged and
// never lists inside.a.block among the names asked, so lines within an inline block are not
// resolved.
const std::string keys = "<ca>\nremote inside.a.block 1\n</ca>\nauth-user-pass\n";

// One call to the lookup, as recorded: the name and the address family asked; the defaulted ==
// lets whole vectors of calls be compared with EXPECT_EQ.
struct Asked {
    std::string name;
    int family;
    bool operator==(const Asked&) const = default;
};

// Answers lookups from a fixed map of names to addresses and records every call in asked, in the
// order made.
class ScriptedResolver {
public:
    explicit ScriptedResolver(std::map<std::string, std::vector<std::string>> names) : names_(std::move(names)) {}
    // The returned function captures this, so it must not be called once the resolver is gone;
    // each call is recorded before it is answered, including calls that find nothing.
    ServerAddresses::Lookup lookup() {
        return [this](const std::string& name, int family) {
            asked.push_back({name, family});
            // A random label before a name is answered as a wildcard would.
            const std::regex labelled("[0-9a-f]{12}\\.(.*)");
            std::smatch match;
            // For example, 3f2a9c0b1d4e.random.example (twelve hex digits, then a dot) is looked
            // up as *.random.example; any other name is looked up as written.
            const auto key = std::regex_match(name, match, labelled) ? "*." + match[1].str() : name;
            std::vector<std::string> addresses;
            // AF_UNSPEC gets every address; otherwise an address containing ':' counts as IPv6 and
            // is kept only for AF_INET6, so vpn.example asked with AF_INET6 gives only
            // 2001:db8::7. A name not in the map gives an empty vector.
            if (const auto found = names_.find(key); found != names_.end())
                for (const auto& address : found->second)
                    if (family == AF_UNSPEC || (address.find(':') != std::string::npos) == (family == AF_INET6))
                        addresses.push_back(address);
            return addresses;
        };
    }
    // Every call, in order, for comparison with a case's expected calls.
    std::vector<Asked> asked;

private:
    std::map<std::string, std::vector<std::string>> names_;
};

TEST(ServerAddressesTest, NamesOpenVPNWouldLookUpAreHandedToItAsAddresses) {
    // The wildcard entry answers only names carrying a random label, as lookup's regex rewrites
    // them.
    const std::map<std::string, std::vector<std::string>> names{{"vpn.example", {"203.0.113.7", "2001:db8::7"}},
                                                                {"one.example", {"203.0.113.9"}},
                                                                {"*.random.example", {"203.0.113.11"}},
                                                                {"proxy.example", {"192.0.2.8", "192.0.2.9"}}};
    struct Case {
        const char* name;
        std::string configuration;
        std::string expected;  // as openvpn gets it
        std::vector<std::string> servers;
        std::vector<Asked> asked;
        std::vector<std::string> notes = {};
        // When set, the name asked carries a random label, so asked is not compared.
        bool randomName = false;  // asked is not known beforehand
    };
    // The family asked follows the protocol: none gives AF_UNSPEC, udp4 AF_INET, udp6 or
    // tcp6-client AF_INET6, the remote's own protocol winning over the configuration's; a proxy's
    // name is replaced by its first address only.
    const Case cases[] = {
        {"an address stays as written",
         "client\nremote 198.51.100.1 1194 tcp\n" + keys,
         "client\nremote 198.51.100.1 1194 tcp\n" + keys,
         {"198.51.100.1"},
         {}},
        {"a name of two addresses is a remote for each, in the resolver's order",
         "client\nremote vpn.example 443 tcp\n" + keys,
         "client\nremote 203.0.113.7 443 tcp\nremote 2001:db8::7 443 tcp\n" + keys,
         {"203.0.113.7", "2001:db8::7"},
         {{"vpn.example", AF_UNSPEC}}},
        {"the protocol of the configuration, then of the remote, names the family",
         "client\nproto udp4\nremote one.example\n--remote \"vpn.example\" 1194 tcp6-client\n" + keys,
         "client\nproto udp4\nremote 203.0.113.9\nremote 2001:db8::7 1194 tcp6-client\n" + keys,
         {"203.0.113.9", "2001:db8::7"},
         {{"one.example", AF_INET}, {"vpn.example", AF_INET6}}},
        {"a name not found is left out, said why",
         "client\nremote gone.example 1194\nremote 198.51.100.1 1194\n" + keys,
         "client\nremote 198.51.100.1 1194\n" + keys,
         {"198.51.100.1"},
         {{"gone.example", AF_UNSPEC}},
         {"The VPN server's name gone.example could not be looked up; that remote is left out."}},
        {"a profile of each address, a profile of an address as it is",
         "client\n<connection>\nremote vpn.example 1194\nproto udp6\n</connection>\n<connection>\nremote "
         "198.51.100.1\n</connection>\n" +
             keys,
         "client\n<connection>\nremote 2001:db8::7 1194\nproto udp6\n</connection>\n<connection>\nremote "
         "198.51.100.1\n</connection>\n" +
             keys,
         {"2001:db8::7", "198.51.100.1"},
         {{"vpn.example", AF_INET6}}},
        {"the proxy's name, its first address",
         "client\nremote 198.51.100.1 1194 tcp\nhttp-proxy proxy.example 3128 auto\n" + keys,
         "client\nremote 198.51.100.1 1194 tcp\nhttp-proxy 192.0.2.8 3128 auto\n" + keys,
         {"198.51.100.1"},
         {{"proxy.example", AF_UNSPEC}}},
        {"a random label before the name, as openvpn would put it",
         "client\nremote-random-hostname\nremote random.example 1194\n" + keys,
         "client\nremote 203.0.113.11 1194\n" + keys,
         {"203.0.113.11"},
         {},
         {},
         true},
    };
    // A fresh resolver per case, so asked holds only that case's calls.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedResolver resolver(names);
        const auto result = ServerAddresses::resolve(c.configuration, resolver.lookup());
        // gtest evaluates the streamed message only when the check fails, that is when failure
        // holds a value to dereference.
        EXPECT_EQ(result.failure, std::nullopt) << *result.failure;
        EXPECT_EQ(result.configuration, c.expected);
        EXPECT_EQ(result.servers, c.servers);
        if (!c.randomName) {
            EXPECT_EQ(resolver.asked, c.asked);
        }
        EXPECT_EQ(result.notes, c.notes);
        // Parsing the rewritten text again shows the resolved remotes still form a client
        // configuration.
        EXPECT_TRUE(OpenVPN::ConfigurationParser::parsed(result.configuration)) << "openvpn's text is still a client's";
    }
}

TEST(ServerAddressesTest, WhatCannotBeLookedUpFailsTheStartSayingWhich) {
    ScriptedResolver resolver({});
    // With remote-random-hostname and nothing resolvable, the failure names both remotes in
    // configuration order, including the one inside <connection>.
    const auto random = ServerAddresses::resolve(
        "client\nremote-random-hostname\nremote a.example\n<connection>\nremote "
        "b.example\n</connection>\n" +
            keys,
        resolver.lookup());
    EXPECT_EQ(random.failure,
              std::optional<std::string>("The VPN server's name could not be looked up (a.example, b.example)."));
    // One call per remote: a.example, then b.example.
    ASSERT_EQ(resolver.asked.size(), 2u);
    EXPECT_TRUE(std::regex_match(resolver.asked[0].name, std::regex("[0-9a-f]{12}\\.a\\.example")))
        << resolver.asked[0].name;

    // The same resolver is reused, so asked now accumulates this call too; it is not checked here.
    const auto proxy = ServerAddresses::resolve("client\nremote 198.51.100.1\nhttp-proxy gone.example 3128\n" + keys,
                                                resolver.lookup());
    EXPECT_EQ(proxy.failure, std::optional<std::string>("The proxy's name gone.example could not be looked up."));
}

}  // namespace
