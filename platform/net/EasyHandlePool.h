#pragma once

#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace net {

// Easy handles kept for the next transfer instead of being made anew for each.
// A handle may come back holding the options of its last transfer, so that
// the next one need not set again what every transfer sets alike; one that
// must not is reset on its way back. Safe from any thread; it lives for the
// whole run, so a transfer that ends late in the process's exit still has
// somewhere to give its handle back.
class EasyHandlePool {
public:
    struct Handle {
        CURL* easy = nullptr;
        // It holds the options of an earlier transfer; false for a new or reset one.
        bool used = false;
    };

    static EasyHandlePool& shared();

    Handle take();
    // easy must no longer belong to a multi handle. Unless keepOptions, it is
    // reset first.
    void give(CURL* easy, bool keepOptions);

private:
    EasyHandlePool() = default;

    std::mutex mutex_;
    std::vector<Handle> spare_;
};

}  // namespace net
