#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Whether an nftables table is there, asked of the kernel over nfnetlink in
// the calling thread's network namespace, without a libnftables context: a
// start asks on every launch, and a context costs more memory and time than
// the answer. Needs CAP_NET_ADMIN in the effective set.
class NftablesTable {
public:
    // family: an NFPROTO_ value (NFPROTO_INET for "inet"). None when the
    // kernel could not be asked (no capability, no nf_tables).
    static std::optional<bool> exists(std::uint8_t family, const std::string& name);
};
