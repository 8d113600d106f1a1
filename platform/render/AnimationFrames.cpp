/*
 * Keeps a process-wide list of frame sources and asks them in order of registration for the
 * animation a view plays.
 */
#include "render/AnimationFrames.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {
// Guards the list, which may be registered to and read from on different threads.
std::mutex sourcesMutex;
std::vector<AnimationFrames::Source>& sources() {
    static std::vector<AnimationFrames::Source> list;
    return list;
}
}  // namespace

AnimationFrame AnimationFrame::atProgress(std::shared_ptr<const LottieAnimation> animation, double progress) {
    double frame = 0;
    if (animation)
        frame = animation->startFrame() + std::clamp(progress, 0.0, 1.0) * (animation->endFrame() - animation->startFrame());
    return AnimationFrame{std::move(animation), frame};
}

void AnimationFrames::registerSource(Source source) {
    std::lock_guard lock(sourcesMutex);
    sources().push_back(std::move(source));
}

std::optional<AnimationFrame> AnimationFrames::frameFor(const UIView& view) {
    std::vector<Source> copy;
    {
        std::lock_guard lock(sourcesMutex);
        // The sources run on a copy, outside the lock.
        copy = sources();
    }
    // Registration order decides: the first source that answers wins.
    for (const auto& source : copy)
        if (auto frame = source(view)) return frame;
    return std::nullopt;
}
