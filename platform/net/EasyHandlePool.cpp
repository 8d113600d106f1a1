#include "net/EasyHandlePool.h"

namespace net {

namespace {
// More than the transfers this app runs at once; handles past it are freed.
constexpr size_t maxSpare = 8;
}  // namespace

EasyHandlePool& EasyHandlePool::shared() {
    static EasyHandlePool* pool = new EasyHandlePool();  // lives for the whole run
    return *pool;
}

EasyHandlePool::Handle EasyHandlePool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            const Handle handle = spare_.back();
            spare_.pop_back();
            return handle;
        }
    }
    return Handle{curl_easy_init(), false};
}

void EasyHandlePool::give(CURL* easy, bool keepOptions) {
    if (!easy) return;
    if (!keepOptions) curl_easy_reset(easy);
    {
        std::lock_guard lock(mutex_);
        if (spare_.size() < maxSpare) {
            spare_.push_back(Handle{easy, keepOptions});
            return;
        }
    }
    curl_easy_cleanup(easy);
}

}  // namespace net
