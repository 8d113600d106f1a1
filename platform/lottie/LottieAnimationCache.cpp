/*
 * A process-wide map from key to loaded animation, guarded by one mutex. Entries are shared
 * pointers, so clearing the cache does not free an animation someone still holds.
 */
#include "lottie/LottieAnimationCache.h"

LottieAnimationCache& LottieAnimationCache::shared() {
    static LottieAnimationCache cache;
    return cache;
}

std::shared_ptr<const LottieAnimation> LottieAnimationCache::animation(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

void LottieAnimationCache::setAnimation(const std::string& key, std::shared_ptr<const LottieAnimation> animation) {
    std::lock_guard lock(mutex_);
    animations_[key] = std::move(animation);
}

void LottieAnimationCache::clearCache() {
    std::lock_guard lock(mutex_);
    animations_.clear();
}
