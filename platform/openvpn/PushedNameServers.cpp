/*
 * Turns openvpn's up-down report on the management interface into the name servers and domains the
 * tunnel should use. read collects the numbered foreign options between an up line and the END
 * line, and drops them on any other up-down report. At END it sorts them by number and passes each
 * one through take, which checks it with serverAddress or domainName and adds it through addOnce.
 * Only then do the finished Settings replace the previous ones, together with a fresh list of
 * refusals, after keepFirst has cut each list to limit.
 */
#include "openvpn/PushedNameServers.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <charconv>
#include <variant>

namespace OpenVPN {
namespace {
constexpr std::string_view upReport = ">UPDOWN:UP";
constexpr std::string_view environmentLine = ">UPDOWN:ENV,";
constexpr std::string_view reportEnd = ">UPDOWN:ENV,END";
constexpr std::string_view foreignOption = "foreign_option_";

// substr clamps to the text's length, so a prefix longer than the text compares unequal instead of
// throwing.
bool beginsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// A value as taken, or why it was refused.
struct Refused {
    std::string why;
};
using Checked = std::variant<std::string, Refused>;

// An address a resolver can be reached at: not the unspecified, a loopback,
// a multicast or the broadcast one, which would send the tunnel's names
// elsewhere or nowhere.
Checked serverAddress(const std::string& text, bool sixOnly) {
    in_addr four{};
    in6_addr six{};
    char canonical[INET6_ADDRSTRLEN];
    // IPv4 is tried first, so a dotted quad pushed as DNS6 is refused with its own reason.
    if (::inet_pton(AF_INET, text.c_str(), &four) == 1) {
        if (sixOnly) return Refused{"an IPv4 address given as an IPv6 one"};
        const uint32_t host = ntohl(four.s_addr);
        if (host == 0) return Refused{"the unspecified address"};
        if ((host >> 24) == 127) return Refused{"a loopback address"};
        if ((host >> 28) == 0xe) return Refused{"a multicast address"};
        if (host == 0xffffffff) return Refused{"the broadcast address"};
        ::inet_ntop(AF_INET, &four, canonical, sizeof canonical);
        return canonical;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &six) == 1) {
        if (IN6_IS_ADDR_UNSPECIFIED(&six)) return Refused{"the unspecified address"};
        if (IN6_IS_ADDR_LOOPBACK(&six)) return Refused{"a loopback address"};
        if (IN6_IS_ADDR_MULTICAST(&six)) return Refused{"a multicast address"};
        if (IN6_IS_ADDR_V4MAPPED(&six)) return Refused{"an IPv4-mapped address"};
        ::inet_ntop(AF_INET6, &six, canonical, sizeof canonical);
        return canonical;
    }
    return Refused{"not an IP address"};
}

// text as a domain name (labels of letters, digits, '-' and '_', at most 63
// bytes each, 253 in all), lower case and without the root's dot.
Checked domainName(std::string_view text) {
    // Only one trailing dot is removed, so "example.com." and "example.com" give the same name,
    // while "a.." still ends in an empty label.
    if (!text.empty() && text.back() == '.') text.remove_suffix(1);
    if (text.empty()) return Refused{"no domain name"};
    if (text.size() > 253) return Refused{"longer than 253 characters (" + std::to_string(text.size()) + ")"};
    std::string name;
    size_t label = 0;
    // The loop runs to i == size, so the last label is closed by the same checks as the others.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.') {
            if (label == 0) return Refused{"an empty label"};
            if (label > 63) return Refused{"a label longer than 63 characters"};
            // text[i - 1] is the label's last byte and text[i - label] its first; both are in
            // range because label is above zero here. For "a-.b", at i = 2 the label is 2 long and
            // text[1] is '-', so it is refused.
            if (text[i - 1] == '-' || text[i - label] == '-') return Refused{"a label begins or ends with '-'"};
            label = 0;
            if (i < text.size()) name += '.';
            continue;
        }
        // ASCII only, whatever the locale.
        char c = text[i];
        // Upper case is folded so that "Example.COM" and "example.com" count as the same domain.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return Refused{"a character other than a letter, a digit, '-' or '_'"};
        name += c;
        ++label;
    }
    return name;
}

// Taken unless already there; why not when refused.
std::optional<std::string> addOnce(std::vector<std::string>& list, Checked value) {
    // A refused value adds nothing; a duplicate is dropped silently and yields no refusal.
    if (auto* refused = std::get_if<Refused>(&value)) return refused->why;
    auto& taken = std::get<std::string>(value);
    if (std::find(list.begin(), list.end(), taken) == list.end()) list.push_back(std::move(taken));
    return std::nullopt;
}

// The first ones of list kept, and a word on the rest.
void keepFirst(std::vector<std::string>& list, const char* kind, std::vector<std::string>& refusals) {
    // Trimming runs after duplicates are removed. For example, 10 distinct servers give "2 more
    // name servers left out: the first 8 are used".
    if (list.size() <= PushedNameServers::limit) return;
    refusals.push_back(std::to_string(list.size() - PushedNameServers::limit) + " more " + kind +
                       " left out: the first " + std::to_string(PushedNameServers::limit) + " are used");
    list.resize(PushedNameServers::limit);
}

// The server's text as the log shows it: printable ASCII only.
std::string printable(std::string_view text) {
    std::string shown(text);
    for (char& c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';
    return shown;
}
}  // namespace

void PushedNameServers::read(std::string_view line) {
    // A CR left by CRLF line ends would otherwise keep the exact matches below from matching.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line == upReport) {
        // Emplacing replaces any half-collected report with an empty one.
        collecting_.emplace();
    } else if (line == reportEnd) {
        // An END without a preceding UP leaves settings and refusals as they were.
        if (!collecting_) return;
        // openvpn lists the newest first; the server's order is the numbers'.
        std::stable_sort(collecting_->begin(), collecting_->end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        Settings settings;
        // Refusals are cleared only here, so they always describe the same report as settings_.
        refusals_.clear();
        for (const auto& [number, option] : *collecting_)
            if (auto why = take(option, settings)) refusals_.push_back(printable(option) + ": " + *why);
        keepFirst(settings.servers, "name servers", refusals_);
        keepFirst(settings.domains, "domains", refusals_);
        settings_ = std::move(settings);
        collecting_.reset();
    } else if (beginsWith(line, ">UPDOWN:") && !beginsWith(line, environmentLine)) {
        collecting_.reset();  // a down report
    } else if (collecting_ && beginsWith(line, environmentLine)) {
        auto variable = line.substr(environmentLine.size());
        const auto equals = variable.find('=');
        // Variables other than foreign_option_<n> are ignored.
        if (equals == std::string_view::npos || !beginsWith(variable, foreignOption)) return;
        const auto digits = variable.substr(foreignOption.size(), equals - foreignOption.size());
        unsigned long number = 0;
        const auto end = digits.data() + digits.size();
        const auto [stop, error] = std::from_chars(digits.data(), end, number);
        // from_chars takes no sign or space. For example, "foreign_option_1x=…" stops before the
        // end and is skipped. The value is everything after the first '='.
        if (digits.empty() || error != std::errc() || stop != end) return;
        collecting_->emplace_back(number, std::string(variable.substr(equals + 1)));
    }
}

std::optional<std::string> PushedNameServers::take(std::string_view option, Settings& settings) {
    // Exactly "dhcp-option <kind> <value>", single spaces.
    constexpr std::string_view head = "dhcp-option ";
    // Other pushed options are not refusals; they return none and pass by.
    if (!beginsWith(option, head)) return std::nullopt;
    option.remove_prefix(head.size());
    // With no space, npos makes kind the whole rest of the option.
    const auto kind = option.substr(0, option.find(' '));
    if (kind != "DNS" && kind != "DNS6" && kind != "DOMAIN") return std::nullopt;
    // std::min keeps the start in range when kind took the whole rest. For example, "dhcp-option
    // DNS" gives an empty value.
    const std::string value(option.substr(std::min(option.size(), kind.size() + 1)));
    if (value.empty()) return std::string("no value");
    if (value.find(' ') != std::string::npos) return std::string("more than one value");
    if (kind == "DOMAIN") return addOnce(settings.domains, domainName(value));
    return addOnce(settings.servers, serverAddress(value, kind == "DNS6"));
}

}  // namespace OpenVPN
