#include "nftables/NftablesContext.h"

#include <nftables/libnftables.h>

NftablesContext::NftablesContext() : context_(nft_ctx_new(NFT_CTX_DEFAULT)) {
    if (!context_) return;
    nft_ctx_buffer_output(context_);
    nft_ctx_buffer_error(context_);
}

NftablesContext::~NftablesContext() {
    if (context_) nft_ctx_free(context_);
}

std::optional<std::string> NftablesContext::run(const std::string& commands) {
    if (!context_) return "nftables could not be reached";
    if (nft_run_cmd_from_buffer(context_, commands.c_str()) == 0) return std::nullopt;
    std::string error = nft_ctx_get_error_buffer(context_);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    // The first line names the failure; the rest points into the commands.
    if (auto end = error.find('\n'); end != std::string::npos) error.erase(end);
    return error.empty() ? std::string("no reason given") : error;
}
