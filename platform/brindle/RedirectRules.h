#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "brindle/BrindleError.h"

struct nft_ctx;

// The firewall rules that hand the device's traffic to the engine: one
// nftables table of Kestrin's own in the namespace it runs in. Its TCP goes
// to the engine's transparent inbound, DNS to its DNS inbound; what the
// engine sends itself (marked) passes. With the kill switch on, whatever
// else would leave the device is dropped.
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
        std::uint32_t mark = 0;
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
    std::optional<std::string> run(const std::string& commands);

    nft_ctx* context_ = nullptr;
    bool installed_ = false;
};
