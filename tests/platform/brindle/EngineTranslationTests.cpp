/*
 * Tests the two steps from a user's profile to the engine's configuration. EngineProfile::parse
 * reads the profile's JSON text into an EngineProfile or a BrindleError.
 * V2RayConfiguration::render then turns an EngineProfile, a server address and an inbound setup
 * into the engine's JSON text. The helpers build a profile from one VLESS outbound plus overrides,
 * so each case changes only the keys it is about. The cases cover the plain rendering, TLS and
 * transports, the choice of DNS server, the refusals, and which outbound is picked.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "brindle/EngineProfile.h"
#include "brindle/V2RayConfiguration.h"

namespace {
using json = nlohmann::json;

// The user id every VLESS outbound here carries; the refusal test also checks that no error text
// ever quotes it.
constexpr const char* uuid = "6b1f3c9e-2a1d-4c55-9a0e-000000000002";

// Keys in extra replace or add to the defaults through update. For example, {{"server_port",
// 70000}} turns 8443 into 70000, and {{"uuid", nullptr}} leaves the key in place holding null.
json vless(json extra = json::object()) {
    json outbound{{"type", "vless"}, {"tag", "proxy"}, {"server", "198.51.100.1"}, {"server_port", 8443}, {"uuid", uuid}};
    outbound.update(extra);
    return outbound;
}

// A "direct" outbound with no server always comes before the given one, so every case also shows
// that parse passes over an outbound without a server. Keys in extra are merged at the top level,
// which is how the DNS cases add a "dns" section.
json profileWith(json outbound, json extra = json::object()) {
    json profile{{"log", {{"level", "warn"}}},
                 {"inbounds", json::array({{{"type", "tun"}, {"tag", "tun-in"}}})},
                 {"outbounds", json::array({{{"type", "direct"}, {"tag", "direct"}}, outbound})}};
    profile.update(extra);
    return profile;
}

// The engine's configuration for a profile, through both steps.
json translate(const json& profile) {
    // parse takes text rather than a json value, so the profile is dumped first.
    auto read = EngineProfile::parse(profile.dump());
    // A refusal here is unexpected: its text is reported as a failure and a null value is returned
    // in place of a configuration.
    if (auto* error = std::get_if<BrindleError>(&read)) {
        ADD_FAILURE() << error->localizedDescription;
        return json();
    }
    // In {41000, 41053}, 41000 is the port of the redirecting inbound and 41053 the port of the
    // DNS inbound, as the first test's checks on inbounds[0] and inbounds[1] show.
    return json::parse(V2RayConfiguration::render(std::get<EngineProfile>(read), "198.51.100.1", {41000, 41053}));
}

// Gives "(taken)" when the profile parses, so a case that expects a refusal fails its substring
// check instead of passing on an empty string.
std::string refusal(const std::string& text) {
    auto read = EngineProfile::parse(text);
    auto* error = std::get_if<BrindleError>(&read);
    return error ? error->localizedDescription : std::string("(taken)");
}

TEST(EngineTranslationTest, APlainVLESSServerRunsBehindTheTwoLoopbackInbounds) {
    const json engine = translate(profileWith(vless()));
    const json& outbound = engine["outbounds"].at(0);
    // The profile's "direct" outbound is dropped from the rendering, not carried over.
    EXPECT_EQ(engine["outbounds"].size(), 1u) << "only the VLESS outbound carries traffic";
    EXPECT_EQ(outbound["protocol"], "vless");
    const json& server = outbound["settings"]["vnext"].at(0);
    EXPECT_EQ(server["address"], "198.51.100.1");
    EXPECT_EQ(server["port"], 8443);
    EXPECT_EQ(server["users"].at(0)["id"], uuid);
    EXPECT_EQ(server["users"].at(0)["encryption"], "none");
    EXPECT_EQ(outbound["streamSettings"]["network"], "tcp");
    EXPECT_EQ(outbound["streamSettings"]["security"], "none");

    const json& inbounds = engine["inbounds"];
    ASSERT_EQ(inbounds.size(), 2u);
    for (const auto& inbound : inbounds) EXPECT_EQ(inbound["listen"], "127.0.0.1") << "never open to the network";
    EXPECT_EQ(inbounds[0]["port"], 41000);
    EXPECT_EQ(inbounds[0]["settings"]["followRedirect"], true);
    EXPECT_EQ(inbounds[1]["port"], 41053);
    // The profile has no "dns" section, so the DNS inbound forwards to
    // EngineProfile::fallbackDNSServer.
    EXPECT_EQ(inbounds[1]["settings"]["address"], EngineProfile::fallbackDNSServer);
    EXPECT_EQ(inbounds[1]["settings"]["network"], "tcp,udp");
    EXPECT_EQ(engine["log"]["loglevel"], "info") << "a failed start is named from the info lines";
    EXPECT_EQ(engine["log"]["access"], "none");
}

// DNS over IPv6 gets a twin of the DNS inbound, on ::1 alone: an engine open
// to the network would be a resolver for anyone on the LAN.
TEST(EngineTranslationTest, DNSOverIPv6IsTakenOnTheIPv6LoopbackOnly) {
    auto read = EngineProfile::parse(profileWith(vless()).dump());
    ASSERT_TRUE(std::holds_alternative<EngineProfile>(read));
    const auto engine =
        json::parse(V2RayConfiguration::render(std::get<EngineProfile>(read), "198.51.100.1", {41000, 41053, true}));
    const json& inbounds = engine["inbounds"];
    ASSERT_EQ(inbounds.size(), 3u);
    EXPECT_EQ(inbounds[2]["listen"], "::1");
    EXPECT_EQ(inbounds[2]["port"], 41053);
    // The twin differs from the IPv4 DNS inbound only in its listen address; its port and settings
    // are the same.
    EXPECT_EQ(inbounds[2]["settings"], inbounds[1]["settings"]) << "the same resolver, reached the same way";
}

TEST(EngineTranslationTest, TLSAndTransportsAreCarried) {
    struct Case {
        const char* name;
        json outbound;
        std::function<void(const json& stream)> check;
    };
    // The certificate's lines are joined by "\n" here, and the renderer is expected to split them
    // into a list of lines, as the check at the certificate case shows.
    const std::string pem = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----";
    const Case cases[] = {
        {"TLS with a name and ALPN",
         vless({{"tls", {{"enabled", true}, {"server_name", "edge.corvel.test"}, {"alpn", {"h2", "http/1.1"}}}}}),
         [](const json& stream) {
             EXPECT_EQ(stream["security"], "tls");
             EXPECT_EQ(stream["tlsSettings"]["serverName"], "edge.corvel.test");
             EXPECT_EQ(stream["tlsSettings"]["alpn"], json({"h2", "http/1.1"}));
             // A profile that sets no "insecure" key gets no allowInsecure key at all, not one set
             // to false.
             EXPECT_FALSE(stream["tlsSettings"].contains("allowInsecure"));
         }},
        {"TLS names the server when the profile names nothing else",
         vless({{"server", "vpn.corvel.test"}, {"tls", {{"enabled", true}}}}),
         [](const json& stream) { EXPECT_EQ(stream["tlsSettings"]["serverName"], "vpn.corvel.test"); }},
        {"TLS switched off is no TLS", vless({{"tls", {{"enabled", false}, {"insecure", true}}}}),
         [](const json& stream) { EXPECT_EQ(stream["security"], "none"); }},
        {"a CA of the profile's own is the only one trusted",
         vless({{"tls", {{"enabled", true}, {"certificate", pem}}}}),
         [](const json& stream) {
             // The profile's CA goes in with usage "verify", meaning it is used to check the
             // server, not presented by the client.
             const json& certificate = stream["tlsSettings"]["certificates"].at(0);
             EXPECT_EQ(certificate["usage"], "verify");
             EXPECT_EQ(certificate["certificate"], json({"-----BEGIN CERTIFICATE-----", "MIIB", "-----END CERTIFICATE-----"}));
             // With the system roots switched off, only the profile's own CA can verify the
             // server.
             EXPECT_EQ(stream["tlsSettings"]["disableSystemRoot"], true);
         }},
        {"WebSocket with a path and a Host header",
         vless({{"transport", {{"type", "ws"}, {"path", "/tunnel"}, {"headers", {{"Host", "cdn.corvel.test"}}}}}}),
         [](const json& stream) {
             EXPECT_EQ(stream["network"], "ws");
             EXPECT_EQ(stream["wsSettings"]["path"], "/tunnel");
             EXPECT_EQ(stream["wsSettings"]["headers"]["Host"], "cdn.corvel.test");
         }},
        {"HTTP/2 over TLS", vless({{"tls", {{"enabled", true}}}, {"transport", {{"type", "http"}, {"host", "a.corvel.test"}}}}),
         [](const json& stream) {
             EXPECT_EQ(stream["network"], "http");
             // A single host given as a string comes out as a one-element list, and a missing path
             // becomes "/".
             EXPECT_EQ(stream["httpSettings"]["host"], json({"a.corvel.test"}));
             EXPECT_EQ(stream["httpSettings"]["path"], "/");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json engine = translate(profileWith(c.outbound));
        // Each check sees only the VLESS outbound's streamSettings; outbound 0 is that outbound
        // because "direct" is dropped.
        c.check(engine["outbounds"].at(0)["streamSettings"]);
    }
}

TEST(EngineTranslationTest, DNSGoesToTheFirstPlainServerReachedThroughTheTunnel) {
    struct Case {
        const char* name;
        json servers;
        const char* address;
        int port;
    };
    // Reading the cases as rules: a bare address gets port 53; the scheme is stripped and an
    // explicit port is kept; brackets are removed from IPv6 addresses. Servers with detour
    // "direct", https, tls or "local" are passed over. When nothing usable is left, the fallback
    // server is used.
    const Case cases[] = {
        {"a bare address", {{{"address", "192.0.2.53"}}}, "192.0.2.53", 53},
        {"over TCP with a port", {{{"address", "tcp://192.0.2.53:5353"}}}, "192.0.2.53", 5353},
        {"IPv6 in brackets", {{{"address", "udp://[2001:db8::53]:53"}}}, "2001:db8::53", 53},
        {"a direct one and encrypted ones are passed over",
         {{{"address", "192.0.2.1"}, {"detour", "direct"}},
          {{"address", "https://192.0.2.2/dns-query"}},
          {{"address", "local"}},
          {{"address", "192.0.2.3"}, {"detour", "proxy"}}},
         "192.0.2.3", 53},
        {"none usable", {{{"address", "tls://192.0.2.1"}}}, EngineProfile::fallbackDNSServer, 53},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const json engine = translate(profileWith(vless(), {{"dns", {{"servers", c.servers}}}}));
        // inbounds[1] is the DNS inbound, which carries the chosen server's address and port.
        EXPECT_EQ(engine["inbounds"][1]["settings"]["address"], c.address);
        EXPECT_EQ(engine["inbounds"][1]["settings"]["port"], c.port);
    }
}

// Everything the engine cannot carry fails the start with its name, never a
// tunnel with less than the profile asked for.
TEST(EngineTranslationTest, WhatTheEngineCannotCarryIsRefusedByName) {
    struct Case {
        const char* name;
        std::string profile;
        const char* says;
    };
    // Wraps overrides for the VLESS outbound only, so those cases keep a well-formed profile
    // around the one bad key.
    auto with = [](json extra) { return profileWith(vless(extra)).dump(); };
    const Case cases[] = {
        {"no JSON", "{\"outbounds\": [", "no JSON object"},
        {"no outbounds", json{{"log", json::object()}}.dump(), "\"outbounds\""},
        {"no server", json{{"outbounds", {{{"type", "direct"}}}}}.dump(), "names no server"},
        {"another protocol", json{{"outbounds", {{{"type", "vmess"}, {"server", "198.51.100.1"}}}}}.dump(),
         "\"vmess\"; the engine runs VLESS only"},
        {"an unknown field", with({{"routing_mark", 3}}), "\"routing_mark\" is not supported"},
        {"a port out of range", with({{"server_port", 70000}}), "\"server_port\""},
        {"a port as text", with({{"server_port", "443"}}), "\"server_port\""},
        {"a server that is no host", with({{"server", "a b;c"}}), "\"server\""},
        {"no uuid", with({{"uuid", nullptr}}), "\"uuid\""},
        {"a uuid of another shape", with({{"uuid", "not-a-uuid"}}), "\"uuid\" is no UUID"},
        {"a flow", with({{"flow", "xtls-rprx-vision"}}), "\"xtls-rprx-vision\""},
        {"one network only", with({{"network", "tcp"}}), "one network"},
        {"a packet encoding", with({{"packet_encoding", "xudp"}}), "\"xudp\""},
        {"multiplexing", with({{"multiplex", {{"enabled", true}}}}), "multiplexing"},
        {"unchecked TLS", with({{"tls", {{"enabled", true}, {"insecure", true}}}}), "verified only"},
        {"uTLS", with({{"tls", {{"enabled", true}, {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}}}}), "uTLS"},
        {"REALITY", with({{"tls", {{"enabled", true}, {"reality", {{"enabled", true}}}}}}), "REALITY"},
        {"an unknown TLS field", with({{"tls", {{"enabled", true}, {"min_version", "1.3"}}}}), "\"min_version\""},
        {"a certificate that is no PEM", with({{"tls", {{"enabled", true}, {"certificate", "abc"}}}}), "no PEM"},
        {"gRPC", with({{"transport", {{"type", "grpc"}, {"service_name", "x"}}}}), "\"grpc\" is not supported"},
        {"WebSocket early data", with({{"transport", {{"type", "ws"}, {"max_early_data", 2048}}}}), "early data"},
        {"HTTP without TLS", with({{"transport", {{"type", "http"}}}}), "without TLS"},
        {"a path without a slash", with({{"transport", {{"type", "ws"}, {"path", "tunnel"}}}}), "path"},
        {"a DNS section of another shape", profileWith(vless(), {{"dns", {{"servers", "1.1.1.1"}}}}).dump(), "\"dns\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto said = refusal(c.profile);
        // Each case names only a substring, so the error wording around it can change without
        // breaking the case.
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find(uuid), std::string::npos) << "the id is a secret";
    }
}

TEST(EngineTranslationTest, TheFirstOutboundWithAServerIsTheOneThatRuns) {
    json profile = profileWith(vless());
    json second = vless({{"server", "198.51.100.9"}});
    // This second full VLESS outbound comes after the first one, so the first outbound that has a
    // server should be the one that is kept.
    profile["outbounds"].push_back(second);
    auto read = EngineProfile::parse(profile.dump());
    ASSERT_TRUE(std::holds_alternative<EngineProfile>(read));
    EXPECT_EQ(std::get<EngineProfile>(read).server, "198.51.100.1");
}

}  // namespace
