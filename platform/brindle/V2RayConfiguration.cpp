/*
 * Builds the engine's JSON configuration text from a profile. streamSettings turns the profile's
 * TLS and transport choices into the outbound's stream settings. render wraps these in a single
 * VLESS outbound and places it beside two or three loopback inbounds. Each call builds a fresh
 * document and returns it dumped with two-space indentation.
 */
#include "brindle/V2RayConfiguration.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace {
using json = nlohmann::json;

json streamSettings(const EngineProfile& profile) {
    // The result when the profile has neither TLS nor a transport: plain TCP, no security.
    json stream{{"network", "tcp"}, {"security", "none"}};
    if (profile.tls) {
        json tls = json::object();
        // Without an explicit serverName, TLS checks profile.server as written, not the address
        // that render dials.
        const auto& name = profile.tls->serverName.empty() ? profile.server : profile.tls->serverName;
        tls["serverName"] = name;
        if (!profile.tls->alpn.empty()) tls["alpn"] = profile.tls->alpn;
        if (profile.tls->certificate) {
            json lines = json::array();
            // The PEM text goes in as an array of its non-empty lines; blank lines, between blocks
            // or at the end, are dropped.
            std::istringstream pem(*profile.tls->certificate);
            for (std::string line; std::getline(pem, line);)
                if (!line.empty()) lines.push_back(line);
            tls["certificates"] = json::array({{{"usage", "verify"}, {"certificate", lines}}});
            // Trust this CA alone, as the profile says, not every CA the system knows.
            tls["disableSystemRoot"] = true;
        }
        stream["security"] = "tls";
        stream["tlsSettings"] = tls;
    }
    if (profile.transport) {
        const auto& transport = *profile.transport;
        // Every transport type other than webSocket is written as HTTP. An empty path becomes "/"
        // in both.
        if (transport.type == EngineProfile::Transport::Type::webSocket) {
            stream["network"] = "ws";
            json ws{{"path", transport.path.empty() ? "/" : transport.path}};
            if (!transport.headers.empty()) ws["headers"] = transport.headers;
            stream["wsSettings"] = ws;
        } else {
            stream["network"] = "http";
            json http{{"path", transport.path.empty() ? "/" : transport.path}};
            if (!transport.hosts.empty()) http["host"] = transport.hosts;
            stream["httpSettings"] = http;
        }
    }
    return stream;
}
}  // namespace

std::string V2RayConfiguration::render(const EngineProfile& profile, const std::string& serverAddress,
                                       const Listeners& listeners) {
    // The single outbound: VLESS with encryption none and the profile's uuid as its one user,
    // dialled at serverAddress and the profile's port.
    json vless{{"tag", "proxy"},
               {"protocol", "vless"},
               {"settings",
                {{"vnext", json::array({{{"address", serverAddress},
                                         {"port", profile.serverPort},
                                         {"users", json::array({{{"id", profile.uuid}, {"encryption", "none"}}})}}})}}},
               {"streamSettings", streamSettings(profile)}};
    // Both DNS inbounds share listeners.dnsPort and forward every query, over TCP or UDP, to the
    // profile's DNS server; only the tag and listen address differ.
    auto dnsInbound = [&](const char* tag, const char* address) {
        return json{{"tag", tag},
                    {"listen", address},
                    {"port", listeners.dnsPort},
                    {"protocol", "dokodemo-door"},
                    {"settings", {{"network", "tcp,udp"}, {"address", profile.dns.address}, {"port", profile.dns.port}}}};
    };
    // followRedirect makes this inbound take each connection's original destination, the one it
    // had before the firewall redirected it.
    json inbounds = json::array({{{"tag", "transparent"},
                                  {"listen", "127.0.0.1"},
                                  {"port", listeners.transparentPort},
                                  {"protocol", "dokodemo-door"},
                                  {"settings", {{"network", "tcp"}, {"followRedirect", true}}}},
                                 dnsInbound("dns", "127.0.0.1")});
    // The ::1 twin is added only when listeners.ipv6DNS is set, so there are two inbounds or
    // three.
    if (listeners.ipv6DNS) inbounds.push_back(dnsInbound("dns6", "::1"));
    json configuration{
        // "started" (a warning) is how Kestrin learns the engine listens; at
        // info level the engine also says why a connection failed (a
        // certificate, an id refused), which names the failure of a start.
        // Kestrin passes on none of the info lines.
        {"log", {{"loglevel", "info"}, {"access", "none"}}},
        {"inbounds", inbounds},
        {"outbounds", json::array({vless})}};
    return configuration.dump(2);
}
