/*
 * Drives LottiePlayer on the test clock with an animation from ip 10 to op 70 at 30 frames per
 * second. Progress 0 to 1 covers those 60 frames in 2 seconds. play takes a from and to progress,
 * a loop mode and a completion. The completion gets true when the run ends by itself. It gets
 * false when the run is paused, stopped or replaced, or when there is no animation.
 */
#include <vector>

#include "lottie/LottiePlayer.h"
#include "support/TestEnvironment.h"

namespace {

// 60 frames at 30 per second: two seconds from progress 0 to 1.
class LottiePlayerTest : public CorvelTest {
protected:
    LottiePlayer player;
    std::vector<bool> completions;
    // The completion records each call, so tests can check both how many calls there were and
    // their flags.
    LottiePlayer::Completion record() {
        return [this](bool finished) { completions.push_back(finished); };
    }
    void SetUp() override { player.setAnimation(LottieAnimation::fromJSON(R"({"fr":30,"ip":10,"op":70})")); }
};

TEST_F(LottiePlayerTest, PlayOnceRunsOnTheClockAndCompletesOnce) {
    player.play(0, 1, LottieLoopMode::playOnce(), record());
    env.advance(0.5);
    EXPECT_TRUE(player.isAnimationPlaying());
    EXPECT_DOUBLE_EQ(player.currentProgress(), 0.25);
    // Frames count from ip: 10 + 0.25 × 60 = 25.
    EXPECT_DOUBLE_EQ(player.currentFrame(), 25);

    env.advance(1.5);
    EXPECT_FALSE(player.isAnimationPlaying());
    EXPECT_DOUBLE_EQ(player.currentProgress(), 1);
    env.advance(5);
    // A further 5 s after the end brings no second call.
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(LottiePlayerTest, LoopModesPlaceProgressOverTime) {
    struct Case {
        const char* name;
        double from, to;
        LottieLoopMode mode;
        double at;
        double progress;
        bool playing;
    } cases[] = {
        {"loop wraps", 0, 1, LottieLoopMode::loop(), 2.5, 0.25, true},
        {"loop keeps going", 0, 1, LottieLoopMode::loop(), 200.5, 0.25, true},
        {"autoReverse comes back", 0, 1, LottieLoopMode::autoReverse(), 2.5, 0.75, true},
        {"autoReverse goes out again", 0, 1, LottieLoopMode::autoReverse(), 4.5, 0.25, true},
        {"repeat mid second pass", 0, 1, LottieLoopMode::repeat(2), 3, 0.5, true},
        {"repeat ends at the end", 0, 1, LottieLoopMode::repeat(2), 10, 1, false},
        {"backwards", 1, 0, LottieLoopMode::playOnce(), 0.5, 0.75, true},
        {"segment", 0.5, 1, LottieLoopMode::playOnce(), 0.5, 0.75, true},
        {"segment ends at its end", 0.5, 1, LottieLoopMode::playOnce(), 1, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        player.play(c.from, c.to, c.mode);
        env.advance(c.at);
        EXPECT_NEAR(player.currentProgress(), c.progress, 1e-9);
        EXPECT_EQ(player.isAnimationPlaying(), c.playing);
        // stop between cases makes each case start a fresh run at time zero.
        player.stop();
    }
}

TEST_F(LottiePlayerTest, RepeatCompletesAfterAllPasses) {
    player.play(0, 1, LottieLoopMode::repeat(3), record());
    env.advance(5.9);
    EXPECT_TRUE(completions.empty());
    env.advance(0.1);
    EXPECT_EQ(completions, std::vector<bool>{true});
}

TEST_F(LottiePlayerTest, StopPauseAndReplacementEndTheRunUnfinished) {
    player.play(0, 1, LottieLoopMode::loop(), record());
    env.advance(0.5);
    player.pause();
    env.advance(1);
    EXPECT_FALSE(player.isAnimationPlaying());
    // The pause reports the first false.
    EXPECT_DOUBLE_EQ(player.currentProgress(), 0.25) << "pause keeps the place";

    player.setLoopMode(LottieLoopMode::playOnce());
    player.play(record());  // goes on from the paused place
    env.advance(0.5);
    // The resumed run starts at 0.25, so 0.5 s later it is at 0.25 + 0.25 = 0.5.
    EXPECT_DOUBLE_EQ(player.currentProgress(), 0.5);
    player.play(0, 1, std::nullopt, record());  // replaces the run
    env.advance(0.5);
    player.stop();
    EXPECT_DOUBLE_EQ(player.currentProgress(), 0) << "stop goes back to the start";
    env.advance(10);
    // The three falses come from the pause, the replacement and the stop. The 10 s afterwards add
    // nothing.
    EXPECT_EQ(completions, (std::vector<bool>{false, false, false}));
}

TEST_F(LottiePlayerTest, WithoutAnAnimationNothingPlays) {
    player.setAnimation(nullptr);
    player.play(0, 1, LottieLoopMode::loop(), record());
    env.runUntilIdle();
    EXPECT_FALSE(player.isAnimationPlaying());
    // The completion still comes, once and with false, after the pending work has run.
    EXPECT_EQ(completions, std::vector<bool>{false});
}

}  // namespace
