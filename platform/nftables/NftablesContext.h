#pragma once

#include <optional>
#include <string>

struct nft_ctx;

// One libnftables context. Its netlink socket, opened in the network
// namespace of the thread that makes it, owns the tables it makes with
// "flags owner": the kernel removes them when it closes, with this object or
// the process however that ends. Not thread-safe.
class NftablesContext {
public:
    NftablesContext();
    ~NftablesContext();
    NftablesContext(const NftablesContext&) = delete;
    NftablesContext& operator=(const NftablesContext&) = delete;

    bool reachable() const { return context_ != nullptr; }
    // Runs commands, in nft's own words, as one transaction: none when done,
    // else the first line of nft's reason.
    std::optional<std::string> run(const std::string& commands);

private:
    nft_ctx* context_ = nullptr;
};
