#pragma once

#include <optional>
#include <string>

// One LLMNR or mDNS query for a name's IPv4 address, sent from inside a named
// network namespace out of one link to the protocol's IPv4 or IPv6 group, as
// a resolver there sends it (mDNS as a one-shot query from a port of its own,
// which is answered straight back), with the answer waited for.
class MulticastNameQuery {
public:
    enum class Protocol { llmnr, mdns };
    struct Outcome {
        int refusal = 0;                     // the send's error (EPERM: a firewall took it), 0 when it left
        std::optional<std::string> address;  // the answer's, none without one
    };
    // family: AF_INET or AF_INET6. Waits up to seconds of real time for the answer.
    static Outcome ask(const std::string& netns, const std::string& link, Protocol protocol, int family,
                       const std::string& name, double seconds = 5);
};
