#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "lottie/LottieAnimation.h"
#include "lottie/LottieLoopMode.h"

// The playback state of one animation view, on the scheduler's clock.
// Progress runs from 0 (start frame) to 1 (end frame) and is worked out from
// the clock when read, so a renderer can ask for it at any frame. Finite runs
// end with a completion on the main queue; completions get true when the run
// finished and false when it was stopped, paused or replaced (a player that
// goes away calls none). Main queue only.
class LottiePlayer {
public:
    using Completion = std::function<void(bool finished)>;

    LottiePlayer() = default;
    LottiePlayer(const LottiePlayer&) = delete;
    LottiePlayer& operator=(const LottiePlayer&) = delete;

    // Setting an animation stops the current run and goes back to progress 0.
    void setAnimation(std::shared_ptr<const LottieAnimation> animation);
    const std::shared_ptr<const LottieAnimation>& animation() const { return animation_; }

    // The mode play() without a mode uses.
    void setLoopMode(LottieLoopMode mode) { loopMode_ = mode; }
    LottieLoopMode loopMode() const { return loopMode_; }

    // Plays from the current progress (from 0 when at the end) to 1.
    void play(Completion completion = {});
    // Plays from fromProgress (none: the current progress) to toProgress;
    // backwards when toProgress is the smaller. None as loopMode: loopMode().
    void play(std::optional<double> fromProgress, double toProgress, std::optional<LottieLoopMode> loopMode = std::nullopt,
              Completion completion = {});
    // Ends the run and goes back to progress 0.
    void stop();
    // Ends the run where it stands.
    void pause();

    bool isAnimationPlaying() const;
    double currentProgress() const;
    // Ends any run and shows progress.
    void setCurrentProgress(double progress);
    // The frame at the current progress (0 without an animation).
    double currentFrame() const;

private:
    struct Run;
    std::optional<double> progressOfRun(double now) const;
    void endRun(double progress, bool finished);
    void finish(const std::shared_ptr<Run>& run);

    std::shared_ptr<const LottieAnimation> animation_;
    LottieLoopMode loopMode_ = LottieLoopMode::playOnce();
    double progress_ = 0;
    std::shared_ptr<Run> run_;
};
