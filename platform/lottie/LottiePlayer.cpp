/*
 * Plays a progress range of an animation without ticking. A Run records the range, loop mode and
 * start time on the monotonic clock, and progress is computed from the elapsed time whenever it is
 * asked for. A finite run schedules one main-queue callback for its end; an endless run lasts
 * until something replaces it. Every play, stop, pause or seek first ends the current run through
 * endRun. endRun stores the resting progress and posts the run's completion to the main queue.
 */
#include "lottie/LottiePlayer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "foundation/DispatchQueue.h"
#include "foundation/Scheduler.h"

struct LottiePlayer::Run {
    double from = 0;
    double to = 1;
    LottieLoopMode mode;
    double startTime = 0;
    double segment = 0;  // seconds of one pass from -> to
    Completion completion;
    LottiePlayer* player = nullptr;

    // Seconds until a finite run ends.
    double total() const { return mode.kind == LottieLoopMode::Kind::repeat ? std::max(mode.count, 0.0) * segment : segment; }
};

namespace {
double now() { return Scheduler::current().clock().monotonic(); }

void complete(LottiePlayer::Completion completion, bool finished) {
    // The completion is always posted, even from the main queue, so it never runs inside play or
    // stop.
    if (completion) DispatchQueue::main().async([completion = std::move(completion), finished] { completion(finished); });
}
}  // namespace

void LottiePlayer::setAnimation(std::shared_ptr<const LottieAnimation> animation) {
    endRun(0, false);
    animation_ = std::move(animation);
}

void LottiePlayer::play(Completion completion) {
    double from = currentProgress();
    // Playing again from the end restarts at 0; otherwise the animation resumes where it rests.
    play(from >= 1 ? 0 : from, 1, std::nullopt, std::move(completion));
}

void LottiePlayer::play(std::optional<double> fromProgress, double toProgress, std::optional<LottieLoopMode> loopMode,
                        Completion completion) {
    double from = std::clamp(fromProgress.value_or(currentProgress()), 0.0, 1.0);
    // Any previous run's completion is posted with false before the new run starts.
    endRun(from, false);
    if (!animation_) {
        complete(std::move(completion), false);
        return;
    }
    auto run = std::make_shared<Run>();
    run->from = from;
    run->to = std::clamp(toProgress, 0.0, 1.0);
    run->mode = loopMode.value_or(loopMode_);
    run->startTime = now();
    // Example: going from 0.25 to 0.75 of a 4-second animation gives a 2-second segment. A
    // backward range has the same length.
    run->segment = std::abs(run->to - run->from) * animation_->duration();
    run->completion = std::move(completion);
    run->player = this;
    run_ = run;

    // An endless run over an empty range would never advance, so it ends at once and counts as
    // finished.
    if (run->segment <= 0 && run->mode.isEndless()) {
        endRun(run->to, true);  // nothing to loop over
    } else if (!run->mode.isEndless()) {
        std::weak_ptr<Run> weak = run;
        // The callback holds only a weak pointer. Once a run is replaced or stopped it can be
        // freed, and its callback then does nothing.
        DispatchQueue::main().asyncAfter(run->total(), [weak] {
            if (auto run = weak.lock()) run->player->finish(run);
        });
    }
}

void LottiePlayer::finish(const std::shared_ptr<Run>& run) {
    // Ignores a callback for a run that is no longer the current one.
    if (run_ != run) return;
    // Progress is taken at the exact end time rather than now, so a late callback still lands on
    // the run's end value.
    endRun(*progressOfRun(run->startTime + run->total()), true);
}

void LottiePlayer::stop() { endRun(0, false); }

void LottiePlayer::pause() { endRun(currentProgress(), false); }

void LottiePlayer::setCurrentProgress(double progress) { endRun(std::clamp(progress, 0.0, 1.0), false); }

void LottiePlayer::endRun(double progress, bool finished) {
    progress_ = progress;
    if (!run_) return;
    auto run = std::exchange(run_, nullptr);
    complete(std::move(run->completion), finished);
}

bool LottiePlayer::isAnimationPlaying() const {
    if (!run_) return false;
    // An endless run plays until it is ended. A finite run counts as playing until its total time
    // has passed, even before its callback fires.
    return run_->mode.isEndless() || now() - run_->startTime < run_->total();
}

double LottiePlayer::currentProgress() const { return progressOfRun(now()).value_or(progress_); }

std::optional<double> LottiePlayer::progressOfRun(double time) const {
    if (!run_) return std::nullopt;
    const Run& run = *run_;
    // A zero-length segment stands at its target straight away.
    if (run.segment <= 0) return run.to;
    double elapsed = std::max(time - run.startTime, 0.0);
    if (!run.mode.isEndless()) elapsed = std::min(elapsed, run.total());

    // Example: autoReverse with a 2-second segment, 2.5 seconds in, gives 1.25 passes. The whole
    // count 1 is odd, so the fraction 0.25 becomes 0.75.
    double passes = elapsed / run.segment;
    double whole = std::floor(passes);
    double fraction = passes - whole;
    // A finite run that ends on a pass boundary stands at its end, not its start.
    if (fraction == 0 && whole > 0 && !run.mode.isEndless()) fraction = 1;
    if (run.mode.kind == LottieLoopMode::Kind::autoReverse && std::fmod(whole, 2) == 1) fraction = 1 - fraction;
    return run.from + (run.to - run.from) * fraction;
}

double LottiePlayer::currentFrame() const {
    if (!animation_) return 0;
    // Maps progress from 0 to 1 linearly onto the range from the start frame to the end frame.
    return animation_->startFrame() + currentProgress() * (animation_->endFrame() - animation_->startFrame());
}
