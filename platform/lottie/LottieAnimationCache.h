#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

class LottieAnimation;

// Loaded animations by key, so a screen shown again does not read its file
// again. Safe from any thread (animations may load off the main queue).
class LottieAnimationCache {
public:
    static LottieAnimationCache& shared();

    std::shared_ptr<const LottieAnimation> animation(const std::string& key) const;
    void setAnimation(const std::string& key, std::shared_ptr<const LottieAnimation> animation);
    void clearCache();

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<const LottieAnimation>> animations_;
};
