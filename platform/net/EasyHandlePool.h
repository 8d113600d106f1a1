#pragma once

#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace net {

// Easy handles kept for the next transfer instead of being made anew for each.
// A handle comes back reset, with no option of its last transfer. Safe from
// any thread; it lives for the whole run, so a transfer that ends late in the
// process's exit still has somewhere to give its handle back.
class EasyHandlePool {
public:
    static EasyHandlePool& shared();

    CURL* take();
    // easy must no longer belong to a multi handle.
    void give(CURL* easy);

private:
    EasyHandlePool() = default;

    std::mutex mutex_;
    std::vector<CURL*> spare_;
};

}  // namespace net
