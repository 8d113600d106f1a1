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

CURL* EasyHandlePool::take() {
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            CURL* easy = spare_.back();
            spare_.pop_back();
            return easy;
        }
    }
    return curl_easy_init();
}

void EasyHandlePool::give(CURL* easy) {
    if (!easy) return;
    curl_easy_reset(easy);
    {
        std::lock_guard lock(mutex_);
        if (spare_.size() < maxSpare) {
            spare_.push_back(easy);
            return;
        }
    }
    curl_easy_cleanup(easy);
}

}  // namespace net
