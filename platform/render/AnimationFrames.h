#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "lottie/LottieAnimation.h"

class UIView;

// One frame of a vector animation as a view shows it.
struct AnimationFrame {
    std::shared_ptr<const LottieAnimation> animation;
    double frame = 0;
    // Whether the frame moves on with the clock: a window draws again at its
    // display's rate while any shown animation plays.
    bool playing = false;

    // The frame at progress 0...1 of animation.
    static AnimationFrame atProgress(std::shared_ptr<const LottieAnimation> animation, double progress);
};

// How the renderer finds the animation a view plays. The toolkit keeps
// playback in a LottiePlayer held by whatever view class shows animations;
// that class registers a source here once, so drawing stays out of it.
class AnimationFrames {
public:
    using Source = std::function<std::optional<AnimationFrame>(const UIView& view)>;

    static void registerSource(Source source);
    // The first registered source's answer for view, or none.
    static std::optional<AnimationFrame> frameFor(const UIView& view);
};
