#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Bundle.h"

class LottieAnimationCache;

// One vector animation as read from its JSON file: the timing a player
// needs, and the text a renderer draws from.
class LottieAnimation {
public:
    // Reads resources/Animations/<name>.json of bundle, through cache (none:
    // no caching). Null when the file is missing or not an animation.
    static std::shared_ptr<const LottieAnimation> named(const std::string& name, const Bundle& bundle = Bundle::main(),
                                                        LottieAnimationCache* cache = defaultCache());
    static std::shared_ptr<const LottieAnimation> filepath(const std::filesystem::path& file);
    // Null unless text is a JSON object with a positive "fr" and "op" after "ip".
    static std::shared_ptr<const LottieAnimation> fromJSON(std::string text);

    double frameRate() const { return frameRate_; }
    double startFrame() const { return startFrame_; }
    double endFrame() const { return endFrame_; }
    double width() const { return width_; }
    double height() const { return height_; }
    // Seconds from start frame to end frame.
    double duration() const { return (endFrame_ - startFrame_) / frameRate_; }
    const std::string& jsonText() const { return jsonText_; }

private:
    static LottieAnimationCache* defaultCache();
    LottieAnimation() = default;

    double frameRate_ = 0;
    double startFrame_ = 0;
    double endFrame_ = 0;
    double width_ = 0;
    double height_ = 0;
    std::string jsonText_;
};
