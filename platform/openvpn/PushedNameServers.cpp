#include "openvpn/PushedNameServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

namespace OpenVPN {
namespace {
constexpr std::string_view upReport = ">UPDOWN:UP";
constexpr std::string_view environmentLine = ">UPDOWN:ENV,";
constexpr std::string_view reportEnd = ">UPDOWN:ENV,END";
constexpr std::string_view foreignOption = "foreign_option_";

bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// An address a resolver can be reached at: not the unspecified, a loopback or
// a multicast one, which would send the tunnel's names elsewhere or nowhere.
std::optional<std::string> serverAddress(const std::string& text, bool sixOnly) {
    in_addr four{};
    in6_addr six{};
    char canonical[INET6_ADDRSTRLEN];
    if (!sixOnly && ::inet_pton(AF_INET, text.c_str(), &four) == 1) {
        const uint32_t host = ntohl(four.s_addr);
        if (host == 0 || (host >> 24) == 127 || (host >> 28) == 0xe) return std::nullopt;
        return ::inet_ntop(AF_INET, &four, canonical, sizeof canonical) ? std::optional<std::string>(canonical)
                                                                        : std::nullopt;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &six) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&six) || IN6_IS_ADDR_LOOPBACK(&six) || IN6_IS_ADDR_MULTICAST(&six) ||
            IN6_IS_ADDR_V4MAPPED(&six))
            return std::nullopt;
        return ::inet_ntop(AF_INET6, &six, canonical, sizeof canonical) ? std::optional<std::string>(canonical)
                                                                        : std::nullopt;
    }
    return std::nullopt;
}

void addOnce(std::vector<std::string>& list, std::string value) {
    if (list.size() < PushedNameServers::limit && std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(std::move(value));
}
}  // namespace

void PushedNameServers::read(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == upReport) {
        collecting_ = Settings{};
    } else if (line == reportEnd) {
        if (collecting_) settings_ = std::move(collecting_);
        collecting_.reset();
    } else if (beginsWith(line, ">UPDOWN:") && !beginsWith(line, environmentLine)) {
        collecting_.reset();  // a down report
    } else if (collecting_ && beginsWith(line, environmentLine)) {
        auto variable = line.substr(environmentLine.size());
        const auto equals = variable.find('=');
        if (equals == std::string_view::npos || !beginsWith(variable, foreignOption)) return;
        const auto number = variable.substr(foreignOption.size(), equals - foreignOption.size());
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return;
        take(variable.substr(equals + 1), *collecting_);
    }
}

bool PushedNameServers::take(std::string_view option, Settings& settings) {
    // Exactly "dhcp-option <kind> <value>", single spaces.
    constexpr std::string_view head = "dhcp-option ";
    if (!beginsWith(option, head)) return false;
    option.remove_prefix(head.size());
    const auto space = option.find(' ');
    if (space == std::string_view::npos) return false;
    const auto kind = option.substr(0, space);
    const std::string value(option.substr(space + 1));
    if (value.empty() || value.find(' ') != std::string::npos) return false;
    if (kind == "DNS" || kind == "DNS6") {
        auto address = serverAddress(value, kind == "DNS6");
        if (!address) return false;
        addOnce(settings.servers, std::move(*address));
        return true;
    }
    if (kind == "DOMAIN") {
        auto name = domainName(value);
        if (!name) return false;
        addOnce(settings.domains, std::move(*name));
        return true;
    }
    return false;
}

std::optional<std::string> PushedNameServers::domainName(std::string_view text) {
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty() || text.size() > 253) return std::nullopt;
    std::string name;
    size_t label = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0 || label > 63 || text[i - 1] == '-' || text[i - label] == '-') return std::nullopt;
            label = 0;
            if (i < text.size()) name += '.';
            continue;
        }
        // ASCII only, whatever the locale.
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
        name += c;
        ++label;
    }
    return name;
}

}  // namespace OpenVPN
