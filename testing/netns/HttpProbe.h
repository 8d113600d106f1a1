#pragma once

#include <optional>
#include <string>

// One HTTP GET made from inside a named network namespace, as a program
// there would make it: the body of a 200 answer, or none when the address
// cannot be reached (no route, refused, dropped) or does not answer within
// `seconds`.
class HttpProbe {
public:
    static std::optional<std::string> get(const std::string& netns, const std::string& address, int port,
                                          const std::string& path = "/", double seconds = 3);
};
