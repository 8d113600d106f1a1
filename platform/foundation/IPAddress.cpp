/*
 * Text is tried as IPv4, then IPv6, and stored as inet_ntop spells it back, so "::0001" becomes
 * "::1".
 */
#include "foundation/IPAddress.h"

#include <arpa/inet.h>
#include <sys/socket.h>

bool IPAddress::isIPv6() const { return family == AF_INET6; }

std::optional<IPAddress> IPAddress::parse(const std::string& text) {
    unsigned char bytes[16];
    char written[INET6_ADDRSTRLEN];
    for (int family : {AF_INET, AF_INET6})
        if (::inet_pton(family, text.c_str(), bytes) == 1 && ::inet_ntop(family, bytes, written, sizeof written))
            return IPAddress{family, written};
    return std::nullopt;
}
