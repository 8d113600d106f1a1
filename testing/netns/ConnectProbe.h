#pragma once

#include <string>

// One TCP connect made from inside a named network namespace, as a program
// there would make it, to tell a refusal from silence: a firewall's reject
// (or a closed port) ends the connect at once with its error, while a drop
// or a slow peer only runs out the wait.
class ConnectProbe {
public:
    // 0 once connected, else the error the connect ended with
    // (ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, EACCES, EPERM...), ETIMEDOUT
    // when it had no word within `seconds` of real time.
    static int attempt(const std::string& netns, const std::string& address, int port, double seconds = 20);
    // Whether error is a refusal: the answer of a firewall's reject or of the
    // peer's kernel, or a route that says no; never a time-out.
    static bool refused(int error);
};
