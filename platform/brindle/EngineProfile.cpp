/*
 * Reads a JSON profile into an EngineProfile, refusing anything the engine cannot carry out as the
 * profile asks. read finds the first outbound with a server, checks that it is VLESS, then checks
 * its fields in turn. It hands the tls and transport sections to readTLS and readTransport, and
 * the top-level dns section to readDNS. Every check throws a Refusal with a message at its first
 * failure, which parse turns into a BrindleError. The small helpers treat a missing key as empty,
 * false or absent, and refuse a key of the wrong JSON type.
 */
#include "brindle/EngineProfile.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <nlohmann/json.hpp>

#include "foundation/JSONReading.h"
#include "foundation/UUID.h"

namespace {
using json = nlohmann::json;

// Reading fails with the first thing the engine cannot carry; the reason is
// carried in an exception inside this file only.
struct Refusal {
    std::string reason;
};

[[noreturn]] void refuse(std::string reason) { throw Refusal{std::move(reason)}; }

std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

void onlyKeys(const json& object, std::initializer_list<const char*> known, const std::string& what) {
    for (const auto& item : object.items()) {
        const std::string& key = item.key();
        const bool listed = std::any_of(known.begin(), known.end(), [&key](const char* name) { return key == name; });
        // The first unknown key ends the reading; keys are compared exactly, so a different letter
        // case counts as unknown.
        if (!listed) refuse(what + " " + inQuotes(key) + " is not supported by the engine.");
    }
}

const json* member(const json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string text(const json& object, const char* key, const std::string& what) {
    const json* value = member(object, key);
    // A missing key gives an empty string, so callers cannot tell it from an explicit "", and a
    // "flow" of "" is accepted like none.
    if (!value) return {};
    if (!value->is_string()) refuse(what + " " + inQuotes(key) + " is no text.");
    return value->get<std::string>();
}

bool flag(const json& object, const char* key, const std::string& what) {
    const json* value = member(object, key);
    if (!value) return false;
    if (!value->is_boolean()) refuse(what + " " + inQuotes(key) + " is neither true nor false.");
    return value->get<bool>();
}

// A text or a list of texts, as several fields allow both.
std::vector<std::string> texts(const json& object, const char* key, const std::string& what) {
    const json* value = member(object, key);
    if (!value) return {};
    if (value->is_string()) return {value->get<std::string>()};
    std::vector<std::string> result;
    if (value->is_array()) {
        for (const auto& item : *value) {
            // A non-string item stops the copy early; the size check below then fails and the
            // field is refused. An empty list passes and gives no texts.
            if (!item.is_string()) break;
            result.push_back(item.get<std::string>());
        }
        if (result.size() == value->size()) return result;
    }
    refuse(what + " " + inQuotes(key) + " is neither a text nor a list of texts.");
}

// A section that may be present only switched off.
void switchedOff(const json& object, const char* key, const std::string& refusal) {
    const json* value = member(object, key);
    if (!value) return;
    if (!value->is_object()) refuse(refusal);
    auto enabled = value->find("enabled");
    // Example: {"enabled": false} and {} pass, while {"enabled": true} and {"enabled": "no"} are
    // refused, as is a section that is not an object.
    if (enabled != value->end() && (!enabled->is_boolean() || enabled->get<bool>())) refuse(refusal);
}

bool isAddress(const std::string& text) {
    unsigned char buffer[16];
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

bool isHostName(const std::string& text) {
    // 253 is the limit on a DNS name's length. Only letters, digits, '-' and '.' pass, so
    // "my_host" is refused.
    if (text.empty() || text.size() > 253 || text.front() == '-' || text.front() == '.') return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c) || c == '-' || c == '.'; });
}

// "1.1.1.1", "udp://1.1.1.1", "tcp://[2606:4700::1111]:53": a resolver reached
// through the tunnel. Other forms (DNS over TLS or HTTPS, "local") are none.
std::optional<EngineProfile::DNSServer> plainDNSServer(std::string address) {
    for (const char* scheme : {"udp://", "tcp://"})
        if (address.rfind(scheme, 0) == 0) address.erase(0, 6);
    EngineProfile::DNSServer server;
    std::string host = address;
    std::string port;
    if (!address.empty() && address.front() == '[') {
        auto close = address.find(']');
        if (close == std::string::npos) return std::nullopt;
        host = address.substr(1, close - 1);
        if (close + 1 < address.size()) {
            if (address[close + 1] != ':') return std::nullopt;
            port = address.substr(close + 2);
        }
    } else if (std::count(address.begin(), address.end(), ':') == 1) {
        host = address.substr(0, address.find(':'));
        port = address.substr(address.find(':') + 1);
    }
    if (!isAddress(host)) return std::nullopt;
    server.address = host;
    if (!port.empty()) {
        // At most five digits keeps stoi from overflowing; "70000" passes this test and is refused
        // by the range check. Without a port, DNSServer's own default stays.
        if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
        server.port = std::stoi(port);
        if (server.port < 1 || server.port > 65535) return std::nullopt;
    }
    return server;
}

EngineProfile::TLS readTLS(const json& tls) {
    const std::string what = "The VLESS outbound's TLS field";
    onlyKeys(tls, {"enabled", "server_name", "insecure", "alpn", "certificate", "utls", "reality", "disable_sni"}, what);
    // Keys are checked before values, so an unknown key is reported even when the section also
    // asks for something refused.
    if (flag(tls, "insecure", what))
        refuse("The profile turns off the check of the server's certificate; the engine runs TLS verified only.");
    if (flag(tls, "disable_sni", what)) refuse("The profile asks for TLS without a server name, which the engine cannot.");
    switchedOff(tls, "utls", "The profile asks for a uTLS fingerprint, which the engine does not have.");
    switchedOff(tls, "reality", "The profile asks for REALITY, which the engine does not have.");
    EngineProfile::TLS result;
    result.serverName = text(tls, "server_name", what);
    if (!result.serverName.empty() && !isHostName(result.serverName) && !isAddress(result.serverName))
        refuse("The VLESS outbound's TLS server name is no host name.");
    result.alpn = texts(tls, "alpn", what);
    if (member(tls, "certificate")) {
        std::string pem;
        // The list form is a PEM split into lines. Each line gets its newline back, and only the
        // BEGIN marker is checked.
        for (const auto& line : texts(tls, "certificate", what)) pem += line + "\n";
        if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
            refuse("The VLESS outbound's TLS certificate is no PEM certificate.");
        result.certificate = pem;
    }
    return result;
}

EngineProfile::Transport readTransport(const json& transport, bool overTLS) {
    const std::string what = "The VLESS outbound's transport field";
    const std::string type = text(transport, "type", what);
    EngineProfile::Transport result;
    if (type == "ws") {
        onlyKeys(transport, {"type", "path", "headers", "max_early_data", "early_data_header_name"}, what);
        const json* early = member(transport, "max_early_data");
        // Early data passes only when absent or an integer 0; 0.0, false or any other number is
        // refused, as is any non-empty header name.
        if ((early && !(early->is_number_integer() && early->get<std::int64_t>() == 0)) ||
            !text(transport, "early_data_header_name", what).empty())
            refuse("The profile asks for WebSocket early data, which the engine does not have.");
        result.type = EngineProfile::Transport::Type::webSocket;
        if (const json* headers = member(transport, "headers")) {
            if (!headers->is_object()) refuse(what + " \"headers\" is no object.");
            for (const auto& [name, value] : headers->items()) {
                if (!value.is_string()) refuse("The WebSocket header " + inQuotes(name) + " is no text.");
                result.headers[name] = value.get<std::string>();
            }
        }
    } else if (type == "http") {
        onlyKeys(transport, {"type", "host", "path"}, what);
        // The engine's HTTP transport is HTTP/2, which it speaks over TLS only.
        if (!overTLS) refuse("The profile asks for the HTTP transport without TLS, which the engine cannot.");
        result.type = EngineProfile::Transport::Type::http2;
        result.hosts = texts(transport, "host", what);
    } else {
        // A missing type reads as "" and is refused here too.
        refuse("The transport " + inQuotes(type) + " is not supported by the engine.");
    }
    result.path = text(transport, "path", what);
    // Checked for both transports; an empty path passes.
    if (!result.path.empty() && result.path.front() != '/') refuse("The transport's path does not start with \"/\".");
    return result;
}

EngineProfile::DNSServer readDNS(const json& profile, const std::string& outboundTag) {
    EngineProfile::DNSServer fallback{EngineProfile::fallbackDNSServer, 53};
    const json* dns = member(profile, "dns");
    if (!dns) return fallback;
    // servers is looked up only in an object, so a non-object dns section is refused on the next
    // line without being read.
    const json* servers = dns->is_object() ? member(*dns, "servers") : nullptr;
    if (!dns->is_object() || (servers && !servers->is_array())) refuse("The profile's \"dns\" section is not readable.");
    if (!servers) return fallback;
    for (const auto& server : *servers) {
        if (!server.is_object()) continue;
        const json* address = member(server, "address");
        const json* detour = member(server, "detour");
        // A server reached beside the tunnel ("direct") is not the tunnel's.
        if (!address || !address->is_string() ||
            (detour && !(detour->is_string() && detour->get<std::string>() == outboundTag)))
            continue;
        // The first usable server in list order wins; unusable ones are skipped, and if none is
        // usable the fallback on port 53 is returned.
        if (auto plain = plainDNSServer(address->get<std::string>())) return *plain;
    }
    return fallback;
}

EngineProfile read(const json& profile) {
    if (!profile.is_object()) refuse("The profile is no JSON object.");
    const json* outbounds = member(profile, "outbounds");
    if (!outbounds || !outbounds->is_array()) refuse("The profile has no \"outbounds\" list.");
    // The first outbound with a server is the one the app started the tunnel for.
    auto first = std::find_if(outbounds->begin(), outbounds->end(),
                              [](const json& item) { return item.is_object() && item.contains("server"); });
    if (first == outbounds->end()) refuse("The profile names no server.");
    const json& outbound = *first;
    // value() gives a null json for a missing type, so a missing or non-string type reads as ""
    // and is refused below.
    const std::string type = outbound.value("type", json()).is_string() ? outbound["type"].get<std::string>() : "";
    if (type != "vless") refuse("The profile's server is of type " + inQuotes(type) + "; the engine runs VLESS only.");

    const std::string what = "The VLESS outbound's field";
    onlyKeys(outbound,
             {"type", "tag", "server", "server_port", "uuid", "flow", "network", "tls", "transport", "packet_encoding",
              "multiplex"},
             what);
    EngineProfile result;
    result.server = text(outbound, "server", what);
    if (!isAddress(result.server) && !isHostName(result.server))
        refuse("The VLESS outbound's \"server\" is no host name or address.");
    const json* port = member(outbound, "server_port");
    // Only JSON integers pass: 443.0 or "443" is refused.
    if (!port || !port->is_number_integer() || port->get<std::int64_t>() < 1 || port->get<std::int64_t>() > 65535)
        refuse("The VLESS outbound's \"server_port\" is no port from 1 to 65535.");
    result.serverPort = static_cast<int>(port->get<std::int64_t>());
    // The id is a secret: the message never repeats it.
    result.uuid = text(outbound, "uuid", what);
    if (!UUID::isValid(result.uuid)) refuse("The VLESS outbound's \"uuid\" is no UUID.");
    if (auto flow = text(outbound, "flow", what); !flow.empty())
        refuse("The VLESS flow " + inQuotes(flow) + " is not supported by the engine.");
    // Any network key is refused, whatever its value.
    if (member(outbound, "network"))
        refuse("The VLESS outbound is limited to one network, which the engine cannot honour.");
    if (auto encoding = text(outbound, "packet_encoding", what); !encoding.empty())
        refuse("The packet encoding " + inQuotes(encoding) + " is not supported by the engine.");
    switchedOff(outbound, "multiplex", "The profile asks for multiplexing, which the engine does not do for VLESS.");

    if (const json* tls = member(outbound, "tls")) {
        if (!tls->is_object()) refuse(what + " \"tls\" is no object.");
        // A tls section with enabled false or absent leaves result.tls empty, and the rest of that
        // section goes unchecked; readTransport then sees no TLS.
        if (flag(*tls, "enabled", what)) result.tls = readTLS(*tls);
    }
    if (const json* transport = member(outbound, "transport")) {
        if (!transport->is_object()) refuse(what + " \"transport\" is no object.");
        result.transport = readTransport(*transport, result.tls.has_value());
    }
    // A tag that is not text is refused here, after every other check of the outbound.
    result.dns = readDNS(profile, text(outbound, "tag", what));
    return result;
}
}  // namespace

std::variant<EngineProfile, BrindleError> EngineProfile::parse(const std::string& configuration) {
    const auto profile = JSONReading::parse(configuration);
    // Text that does not parse gets the same message as JSON that parses to a non-object, which
    // read refuses.
    if (profile.is_discarded()) return BrindleError{"The profile is no JSON object."};
    try {
        return read(profile);
    } catch (const Refusal& refusal) {
        return BrindleError{refusal.reason};
    }
}
