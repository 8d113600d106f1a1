#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The system's side of include-all-networks: while it is engaged, an
// nftables table of the app's own ("inet corvel_<id of the data root>")
// stops every packet that neither leaves or arrives through the tunnel's
// interface nor goes to or comes from the VPN server (refused on the way out,
// dropped on the way in); loopback stays open, and so do DHCP (IPv4 and
// IPv6) and IPv6 neighbour and router discovery on the link.
// The table is written here and handed to `nft -f -` (no shell, no outside
// text: names are ours, addresses are parsed), and always changed in the
// network namespace it was first made in. One per process, since one VPN
// runs at a time. It goes when released, when the process exits, and after a
// crash at the next start (removeLeftover), with or without its marker.
// Safe from any thread.
class KillSwitch {
public:
    struct Rules {
        std::string interfaceName;
        std::vector<std::string> serverAddresses;  // IPv4 or IPv6 literals
        bool operator==(const Rules&) const = default;
    };

    static KillSwitch& shared();

    // Puts the table in place, replacing an engaged one in one step. False
    // (and nothing changed) for a rule it cannot write or a refusal of nft.
    bool engage(const Rules& rules);
    void release();
    std::optional<Rules> engaged() const;

    // The table of this data root's name an earlier run left is deleted
    // here, whether or not that run left word of it (a marker, readable or
    // not); the marker goes, or is set aside when it is damaged.
    void removeLeftover();
    // "corvel_<8 hex digits>", from the data root.
    static std::string tableName();
    // The tunnel interface name of this data root ("cvt<8 hex digits>", under 16 characters).
    static std::string interfaceName();

private:
    KillSwitch() = default;
    bool apply(const std::string& script, int netns);

    mutable std::mutex mutex_;
    std::optional<Rules> rules_;
    std::string table_;
    int netns_ = -1;  // where the table lives
    std::filesystem::path marker_;  // says so until it is gone
    bool exitHookInstalled_ = false;
};
