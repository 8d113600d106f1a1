#pragma once

#include <string>

// Whether text may become the API base address: "https://" or no scheme,
// then a host name, an IPv4 address or a bracketed IPv6 address, an optional
// port (1-65535) and an optional path. Anything else (empty, another scheme,
// blanks, a query) is refused, so a pushed or remote value cannot send the
// app's requests somewhere unencrypted or malformed.
bool isServerAddress(const std::string& text);
