#pragma once

#include <optional>
#include <string>

// An IPv4 or IPv6 address given as text, in the one spelling inet_ntop
// writes: text from outside (a configuration, a push, a resolver) never goes
// on as given, so the same address always reads the same.
struct IPAddress {
    int family = 0;  // AF_INET or AF_INET6
    std::string text;

    bool isIPv6() const;
    // None when text is no address.
    static std::optional<IPAddress> parse(const std::string& text);
};
