#include "nftables/NftablesContext.h"

#include <dlfcn.h>
#include <nftables/libnftables.h>

#include <mutex>

namespace {
// libnftables, loaded the first time a table is put up: a start that puts
// up none (the app's, to its tab bar) never maps it and the libraries it
// brings, half a megabyte once relocated.
struct Library {
    decltype(&nft_ctx_new) newContext = nullptr;
    decltype(&nft_ctx_free) freeContext = nullptr;
    decltype(&nft_ctx_buffer_output) bufferOutput = nullptr;
    decltype(&nft_ctx_buffer_error) bufferError = nullptr;
    decltype(&nft_ctx_get_error_buffer) errorBuffer = nullptr;
    decltype(&nft_run_cmd_from_buffer) runCommands = nullptr;

    bool complete() const {
        return newContext && freeContext && bufferOutput && bufferError && errorBuffer && runCommands;
    }
};

template <typename Function>
void bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
}

// Loaded once, and kept: none when it cannot be (not installed).
const Library* library() {
    static std::once_flag once;
    static Library loaded;
    static bool usable = false;
    std::call_once(once, [] {
        void* handle = ::dlopen("libnftables.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        bind(handle, "nft_ctx_new", loaded.newContext);
        bind(handle, "nft_ctx_free", loaded.freeContext);
        bind(handle, "nft_ctx_buffer_output", loaded.bufferOutput);
        bind(handle, "nft_ctx_buffer_error", loaded.bufferError);
        bind(handle, "nft_ctx_get_error_buffer", loaded.errorBuffer);
        bind(handle, "nft_run_cmd_from_buffer", loaded.runCommands);
        usable = loaded.complete();
    });
    return usable ? &loaded : nullptr;
}
}  // namespace

NftablesContext::NftablesContext() {
    const auto* nft = library();
    if (!nft) return;
    context_ = nft->newContext(NFT_CTX_DEFAULT);
    if (!context_) return;
    nft->bufferOutput(context_);
    nft->bufferError(context_);
}

NftablesContext::~NftablesContext() {
    if (context_) library()->freeContext(context_);
}

std::optional<std::string> NftablesContext::run(const std::string& commands) {
    if (!context_) return "nftables could not be reached";
    const auto* nft = library();
    if (nft->runCommands(context_, commands.c_str()) == 0) return std::nullopt;
    std::string error = nft->errorBuffer(context_);
    while (!error.empty() && (error.back() == '\n' || error.back() == ' ')) error.pop_back();
    // The first line names the failure; the rest points into the commands.
    if (auto end = error.find('\n'); end != std::string::npos) error.erase(end);
    return error.empty() ? std::string("no reason given") : error;
}
