#pragma once

#include <optional>
#include <string>

#include "brindle/BrindleError.h"
#include "nftables/NftablesContext.h"

// The firewall rules that hand the device's traffic to the engine: one
// nftables table of Kestrin's own in the namespace it runs in. Its TCP goes
// to the engine's transparent inbound, DNS (UDP and TCP, IPv4 and, where the
// engine listens on ::1, IPv6) to its DNS inbound; other DNS and DNS over TLS
// that would leave beside the engine is refused. TCP to the server's address
// and port, which is what the engine sends itself, passes.
// That holds whoever runs the engine: it needs no capability (a mark would
// need CAP_NET_ADMIN, which Debian's v2ray, carrying a file capability of its
// own, can never inherit). With the kill switch on, whatever else would
// leave the device is dropped.
//
// The table is owned by this object's netlink socket: the kernel removes it
// when the socket closes, so it goes with Kestrin however Kestrin ends, a
// kill included. Not thread-safe; one object per tunnel.
class RedirectRules {
public:
    static constexpr const char* tableName = "corvel_kestrin";

    struct Plan {
        int transparentPort = 0;
        int dnsPort = 0;
        // The address (IPv4 or IPv6, as inet_ntop writes it: it goes into the
        // rules' text) and port the engine reaches the server at.
        std::string serverAddress;
        int serverPort = 0;
        // The DNS inbound listens on ::1 as well.
        bool ipv6DNS = false;
        bool killSwitch = false;
    };

    RedirectRules();
    ~RedirectRules();
    RedirectRules(const RedirectRules&) = delete;
    RedirectRules& operator=(const RedirectRules&) = delete;

    // Removes a table of that name an earlier run left; none on success.
    // Before the engine starts, since such a table may send the engine's own
    // connection astray.
    std::optional<BrindleError> removeLeftover();
    // Puts the rules in place; none on success.
    std::optional<BrindleError> install(const Plan& plan);
    void remove();

    // The nftables text of the table for plan.
    static std::string ruleset(const Plan& plan);

private:
    NftablesContext nft_;
    bool installed_ = false;
};
