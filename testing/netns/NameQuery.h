#pragma once

#include <optional>
#include <string>

// One DNS query for a name's IPv4 address, made from inside a named network
// namespace as a program there would make it, straight to a name server
// (port 53, over UDP or TCP; glibc's resolver, no search list): the first
// address answered, or none when nothing answered within `seconds` (no
// route, refused, dropped) or the answer holds no address.
class NameQuery {
public:
    enum class Transport { udp, tcp };
    static std::optional<std::string> address(const std::string& netns, const std::string& server,
                                              const std::string& name, Transport transport, int seconds = 3);
};
