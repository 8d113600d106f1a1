/*
 * Rewrites an OpenVPN configuration so that each remote names an address instead of a host name,
 * and collects the servers' addresses. resolve first scans the top level for proto and
 * remote-random-hostname, skipping tag blocks. A second pass goes through Rewrite: each top-level
 * remote becomes one line per looked-up address, each connection block is copied once per address
 * of its remote, and http-proxy names are replaced by their first address. Other blocks and lines
 * are copied unchanged. Rewrite gathers addresses, notes and any failure in result, and finish
 * fails the whole result when no remote was kept.
 */
#include "openvpn/ServerAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>
#include <sstream>

#include "foundation/IPAddress.h"
#include "openvpn/ConfigurationParser.h"

namespace OpenVPN {
namespace {
// The family a protocol allows: udp4 and tcp4-client IPv4 only, and so on.
int familyOf(const std::string& protocol) {
    // '4' is checked first, so "tcp4-client" gives AF_INET and "udp6" gives AF_INET6. A protocol
    // without a digit, such as "udp", allows either family.
    if (protocol.find('4') != std::string::npos) return AF_INET;
    if (protocol.find('6') != std::string::npos) return AF_INET6;
    return AF_UNSPEC;
}

// A word as openvpn's option reader reads it back.
std::string quoted(const std::string& word) {
    // Plain words are written as they are; others are quoted, with a backslash before each '\' and
    // '"'. For example, a b becomes "a b", and an empty word becomes "".
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == ':' || c == '-' || c == '_' || c == '/';
    });
    if (plain) return word;
    std::string text = "\"";
    for (char c : word) {
        if (c == '\\' || c == '"') text += '\\';
        text += c;
    }
    return text + "\"";
}

std::string joined(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) line += (line.empty() ? "" : " ") + quoted(word);
    return line;
}

std::string trimmed(const std::string& line) {
    const auto begin = line.find_first_not_of(" \t\r");
    if (begin == std::string::npos) return "";
    return line.substr(begin, line.find_last_not_of(" \t\r") - begin + 1);
}

// The directive on a line, its name first without "--" and out of "setenv
// opt"; empty for a comment, a tag or a line that is no directive.
std::vector<std::string> directive(const std::string& line) {
    const auto text = trimmed(line);
    if (text.empty() || text[0] == '#' || text[0] == ';' || text[0] == '<') return {};
    auto words = ConfigurationParser::words(text).value_or(std::vector<std::string>{});
    if (words.size() > 2 && words[0] == "setenv" && words[1] == "opt") words.erase(words.begin(), words.begin() + 2);
    // For example, "--remote" becomes "remote".
    if (!words.empty() && words[0].rfind("--", 0) == 0) words[0].erase(0, 2);
    return words;
}

// A tag alone on a line ("<connection>", "</ca>"): its name, else none.
std::optional<std::string> tag(const std::string& line, bool closing) {
    const auto text = trimmed(line);
    const std::string open = closing ? "</" : "<";
    // The text must be longer than the opening plus '>', so "<>" and "</>" are no tags.
    if (text.size() <= open.size() + 1 || text.rfind(open, 0) != 0 || text.back() != '>') return std::nullopt;
    const auto name = text.substr(open.size(), text.size() - open.size() - 1);
    // This keeps a closing tag such as "</ca>" from being read as an opening tag named "/ca".
    if (!closing && name[0] == '/') return std::nullopt;
    return name;
}

// A random label before the name, as openvpn's remote-random-hostname puts it.
std::string randomLabel() {
    std::random_device random;
    char text[13];
    // Each pass writes two hex digits and a terminator, so six bytes fill text[0..11] and the last
    // terminator lands at text[12].
    for (int i = 0; i < 6; ++i) std::snprintf(text + 2 * i, 3, "%02x", static_cast<unsigned>(random() & 0xff));
    return text;
}

class Rewrite {
public:
    Rewrite(const ServerAddresses::Lookup& lookup, bool randomHostname)
        : lookup_(lookup), randomHostname_(randomHostname) {}

    // The addresses a remote's name has, empty (and noted) when it has none;
    // none when the remote is written as an address, which then stays as it is.
    std::optional<std::vector<std::string>> addresses(const std::vector<std::string>& remote,
                                                      const std::string& protocol) {
        const auto& host = remote[1];
        // An address is kept as it is and added to servers; none tells the caller to keep the
        // original line.
        if (auto address = IPAddress::parse(host)) {
            ServerAddresses::addOnce(result.servers, address->text);
            return std::nullopt;
        }
        // With remote-random-hostname, only the looked-up name carries the label, because the
        // rewritten line gets the address. A fourth word on the remote is its own protocol and
        // overrides the default.
        const auto found = lookup_(randomHostname_ ? randomLabel() + "." + host : host,
                                   familyOf(remote.size() > 3 ? remote[3] : protocol));
        // An empty result makes the caller write no line for this remote, so it drops out of the
        // configuration.
        if (found.empty()) {
            result.notes.push_back("The VPN server's name " + host +
                                   " could not be looked up; that remote is left out.");
            missing_.push_back(host);
        }
        for (const auto& address : found) ServerAddresses::addOnce(result.servers, address);
        return found;
    }
    // An http-proxy line with the proxy's address for its name; none (and the failure) when not found.
    std::optional<std::string> proxy(std::vector<std::string> words) {
        // A line without a name, or with an address, is rebuilt as it stands.
        if (words.size() < 2 || IPAddress::parse(words[1])) return joined(words);
        const auto found = lookup_(words[1], AF_UNSPEC);
        if (found.empty()) {
            result.failure = "The proxy's name " + words[1] + " could not be looked up.";
            return std::nullopt;
        }
        // Only the first address replaces the proxy's name.
        words[1] = found.front();
        return joined(words);
    }
    void remoteKept() { ++remotes_; }
    ServerAddresses::Result finish() {
        // With no remote kept and no earlier failure, the whole result fails. The names listed are
        // those that could not be looked up, and the list is empty if the configuration had no
        // remote.
        if (!result.failure && remotes_ == 0) {
            std::string names;
            for (const auto& name : missing_) names += (names.empty() ? "" : ", ") + name;
            result.failure = "The VPN server's name could not be looked up (" + names + ").";
        }
        return std::move(result);
    }

    ServerAddresses::Result result;

private:
    const ServerAddresses::Lookup& lookup_;
    bool randomHostname_;
    int remotes_ = 0;
    std::vector<std::string> missing_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    // getline drops the '\n' but keeps a '\r', which trimmed removes later.
    for (std::string line; std::getline(stream, line);) result.push_back(line);
    return result;
}
}  // namespace

ServerAddresses::Result ServerAddresses::resolve(const std::string& configuration, const Lookup& lookup) {
    const auto all = lines(configuration);
    // What the top level says for every remote: its protocol (the last one
    // counts, as in openvpn) and whether names get a random label.
    std::string protocol;
    bool randomHostname = false;
    for (size_t i = 0; i < all.size(); ++i) {
        if (auto block = tag(all[i], false)) {
            while (i + 1 < all.size() && tag(all[i + 1], true) != block) ++i;
            ++i;
            continue;
        }
        const auto words = directive(all[i]);
        // A later proto replaces an earlier one, so the last one counts.
        if (words.size() > 1 && words[0] == "proto") protocol = words[1];
        if (!words.empty() && words[0] == "remote-random-hostname") randomHostname = true;
    }

    Rewrite rewrite(lookup, randomHostname);
    std::string out;
    auto emit = [&out](const std::string& line) { out += line + "\n"; };
    for (size_t i = 0; i < all.size(); ++i) {
        if (auto block = tag(all[i], false)) {
            std::vector<std::string> inner;
            size_t end = i + 1;
            while (end < all.size() && tag(all[end], true) != block) inner.push_back(all[end++]);
            if (*block != "connection") {
                // Blocks other than connection are copied whole. std::min stops at the last line
                // when there is no closing tag and end equals the number of lines.
                for (size_t j = i; j <= std::min(end, all.size() - 1); ++j) emit(all[j]);
                i = end;
                continue;
            }
            // One profile per address of its remote, the rest as it is.
            std::string blockProtocol = protocol;
            std::optional<size_t> remoteLine;
            for (size_t j = 0; j < inner.size(); ++j) {
                const auto words = directive(inner[j]);
                if (words.size() > 1 && words[0] == "proto") blockProtocol = words[1];
                // When a block has several remote lines, the last one is the one rewritten.
                if (words.size() > 1 && words[0] == "remote") remoteLine = j;
                if (words.size() > 1 && words[0] == "http-proxy") {
                    auto line = rewrite.proxy(words);
                    // A proxy that cannot be looked up ends resolve before the configuration is
                    // stored, and finish reports the failure.
                    if (!line) return rewrite.finish();
                    inner[j] = *line;
                }
            }
            std::optional<std::vector<std::string>> hosts;
            if (remoteLine) hosts = rewrite.addresses(directive(inner[*remoteLine]), blockProtocol);
            // With no remote, or a remote written as an address, the block is written once, and
            // the "" is never used. A name with no addresses writes no copy, so the block is
            // dropped.
            for (const auto& host : hosts.value_or(std::vector<std::string>{""})) {
                emit(all[i]);
                for (size_t j = 0; j < inner.size(); ++j) {
                    if (hosts && j == *remoteLine) {
                        auto words = directive(inner[j]);
                        words[1] = host;
                        emit(joined(words));
                    } else {
                        emit(inner[j]);
                    }
                }
                // A block with no closing tag gets one, so each copy is complete.
                emit(end < all.size() ? all[end] : "</connection>");
                if (remoteLine) rewrite.remoteKept();
            }
            i = end;
            continue;
        }
        const auto words = directive(all[i]);
        if (words.size() > 1 && words[0] == "remote") {
            const auto hosts = rewrite.addresses(words, protocol);
            // A remote written as an address keeps its original line. A name gives one line per
            // address, and a name with no addresses gives none.
            for (const auto& host : hosts.value_or(std::vector<std::string>{words[1]})) {
                auto remote = words;
                remote[1] = host;
                emit(hosts ? joined(remote) : all[i]);
                rewrite.remoteKept();
            }
        } else if (words.size() > 1 && words[0] == "http-proxy") {
            auto line = rewrite.proxy(words);
            if (!line) return rewrite.finish();
            emit(*line);
        } else if (!words.empty() && words[0] == "remote-random-hostname") {
            continue;  // the names are looked up here, with the label
        } else {
            emit(all[i]);
        }
    }
    // The configuration is stored only when every line has been written.
    rewrite.result.configuration = std::move(out);
    return rewrite.finish();
}

void ServerAddresses::addOnce(std::vector<std::string>& list, const std::string& address) {
    // The first occurrence's place is kept, so the list stays in the order found.
    if (std::find(list.begin(), list.end(), address) == list.end()) list.push_back(address);
}

std::vector<std::string> ServerAddresses::systemLookup(const std::string& name, int family) {
    addrinfo hints{};
    hints.ai_family = family;
    // SOCK_STREAM limits the results to one socket type, so an address is not listed once per
    // type. AI_ADDRCONFIG leaves out families this host has no address for.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    std::vector<std::string> found;
    // A name that does not resolve gives an empty list, which the caller treats as not found.
    if (::getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
    for (auto* entry = list; entry; entry = entry->ai_next) {
        char text[INET6_ADDRSTRLEN];
        const void* bytes = entry->ai_family == AF_INET
                                ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(entry->ai_addr)->sin_addr)
                                : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(entry->ai_addr)->sin6_addr);
        // bytes is worked out for every entry but used only for IPv4 and IPv6 entries, each
        // converted to text and added once.
        if ((entry->ai_family == AF_INET || entry->ai_family == AF_INET6) &&
            ::inet_ntop(entry->ai_family, bytes, text, sizeof text))
            ServerAddresses::addOnce(found, text);
    }
    ::freeaddrinfo(list);
    return found;
}

}  // namespace OpenVPN
