/*
 * Loads animations from JSON text. named builds the resource path and checks the cache. filepath
 * reads the whole file, and fromJSON checks the timing fields and keeps the text for a renderer.
 * Only successful loads are stored in the cache, so a missing or invalid file is read again on the
 * next request.
 */
#include "lottie/LottieAnimation.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "lottie/LottieAnimationCache.h"
#include "foundation/JSONReading.h"

namespace {
std::optional<double> number(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    // A key holding a non-number counts as absent. For example, "fr": "30" fails the check below.
    if (it == object.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}
}  // namespace

LottieAnimationCache* LottieAnimation::defaultCache() { return &LottieAnimationCache::shared(); }

std::shared_ptr<const LottieAnimation> LottieAnimation::named(const std::string& name, const Bundle& bundle,
                                                              LottieAnimationCache* cache) {
    auto file = bundle.resourcePath() / "Animations" / (name + ".json");
    // The full path is the cache key, so the same name under two bundles is cached twice.
    const auto key = file.string();
    if (cache) {
        if (auto cached = cache->animation(key)) return cached;
    }
    auto animation = filepath(file);
    if (animation && cache) cache->setAnimation(key, animation);
    return animation;
}

std::shared_ptr<const LottieAnimation> LottieAnimation::filepath(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return nullptr;
    std::ostringstream text;
    text << in.rdbuf();
    return fromJSON(text.str());
}

std::shared_ptr<const LottieAnimation> LottieAnimation::fromJSON(std::string text) {
    auto json = JSONReading::parse(text);
    if (!json.is_object()) return nullptr;
    auto frameRate = number(json, "fr");
    auto in = number(json, "ip");
    auto out = number(json, "op");
    // Rejects a frame rate that is not positive and an empty or reversed frame range. This keeps
    // duration() positive.
    if (!frameRate || !in || !out || *frameRate <= 0 || *out <= *in) return nullptr;

    // new is needed here because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<LottieAnimation> animation(new LottieAnimation());
    animation->frameRate_ = *frameRate;
    animation->startFrame_ = *in;
    animation->endFrame_ = *out;
    // A missing width or height reads as 0 instead of failing the load.
    animation->width_ = number(json, "w").value_or(0);
    animation->height_ = number(json, "h").value_or(0);
    animation->jsonText_ = std::move(text);
    return animation;
}
