#include "Shell/ServerAddress.h"

#include <cctype>
#include <string_view>

namespace {
constexpr size_t maxLength = 2048;

bool isHostName(std::string_view host) {
    if (host.empty() || host.size() > 253) return false;
    size_t start = 0;
    // Walks the dot-separated labels; after the last one, start passes the end and the loop stops.
    // For example, "a." yields the label "a" and then an empty one, so a trailing dot is refused.
    while (start <= host.size()) {
        size_t end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        auto label = host.substr(start, end - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        start = end + 1;
    }
    return true;
}

bool isBracketedIPv6(std::string_view host) {
    // Checks characters and requires at least one colon: "[::1]" passes, and "[:]" is too short.
    if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
    auto inner = host.substr(1, host.size() - 2);
    if (inner.find(':') == std::string_view::npos) return false;
    for (char c : inner)
        if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') return false;
    return true;
}

bool isPort(std::string_view port) {
    // At most five digits, so value cannot overflow; "0" and "65536" are refused.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value >= 1 && value <= 65535;
}

bool isPath(std::string_view path) {
    // An empty path passes. '?' and '#' are not in the list, so a query or fragment is refused.
    static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@/%";
    for (char c : path)
        if (!std::isalnum(static_cast<unsigned char>(c)) && allowed.find(c) == std::string_view::npos) return false;
    return true;
}
}  // namespace

bool isServerAddress(const std::string& text) {
    if (text.empty() || text.size() > maxLength) return false;
    std::string_view rest(text);
    constexpr std::string_view https = "https://";
    if (rest.substr(0, https.size()) == https) rest.remove_prefix(https.size());

    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    auto path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (!isPath(path)) return false;

    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        auto after = authority.substr(close + 1);
        if (!after.empty() && (after.front() != ':' || !isPort(after.substr(1)))) return false;
        return isBracketedIPv6(host);
    }
    auto colon = authority.find(':');
    if (colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        if (!isPort(authority.substr(colon + 1))) return false;
    }
    // An IPv4 address passes here as a host name made of digit labels.
    return isHostName(host);
}
