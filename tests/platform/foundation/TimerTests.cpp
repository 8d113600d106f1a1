// Timers on the main queue, driven by the manual clock.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/Timer.h"
#include "support/TestEnvironment.h"

namespace {

class TimerTest : public CorvelTest {
protected:
    // Reads the manual clock, which moves only under env.advance, so a time recorded inside a
    // block is the time the timer fired.
    double now() { return env.scheduler().clock().monotonic(); }
};

TEST_F(TimerTest, ARepeatingTimerFiresEveryIntervalOnTheClock) {
    std::vector<double> fired;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { fired.push_back(now()); });
    // Just short of the first interval, so nothing may have fired yet.
    env.advance(0.999);
    EXPECT_TRUE(fired.empty());
    // This reaches 5.0; the firings landed on whole seconds, so repeats keep to multiples of the
    // interval without drift.
    env.advance(4.001);
    EXPECT_EQ(fired, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(timer->isValid());
    timer->invalidate();
}

TEST_F(TimerTest, ATenthOfASecondTimerTicksTenTimesASecond) {
    int ticks = 0;
    auto timer = Timer::scheduledTimer(0.1, true, [&](Timer&) { ++ticks; });
    // The tick due at exactly 1.0 must count, giving ten.
    env.advance(1.0);
    EXPECT_EQ(ticks, 10);
    timer->invalidate();
}

TEST_F(TimerTest, AOneShotTimerFiresOnceAndThenIsInvalid) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(2.0, false, [&](Timer& t) {
        ++fired;
        // The block runs while its one-shot timer is still valid; the timer is invalid by the time
        // advance returns.
        EXPECT_TRUE(t.isValid());
    });
    env.advance(10);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    EXPECT_EQ(env.scheduler().pendingCount(), 0u);
}

TEST_F(TimerTest, InvalidateStopsFurtherFiring) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++fired; });
    // Fires at 1 and 2; the one due at 3 must never come.
    env.advance(2.5);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    env.advance(10);
    EXPECT_EQ(fired, 2);
}

TEST_F(TimerTest, TheBlockMayInvalidateItsOwnTimer) {
    int fired = 0;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer& t) {
        // Invalidating from inside the block on the third firing stops the rest and clears the
        // queue.
        if (++fired == 3) t.invalidate();
    });
    env.advance(10);
    EXPECT_EQ(fired, 3);
    EXPECT_EQ(env.scheduler().pendingCount(), 0u);
}

TEST_F(TimerTest, TheBlockReceivesItsTimer) {
    Timer* received = nullptr;
    auto timer = Timer::scheduledTimer(0.5, false, [&](Timer& t) { received = &t; });
    env.advance(0.5);
    EXPECT_EQ(received, timer.get());
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.5);
}

TEST_F(TimerTest, TheRunLoopKeepsATimerWhoseOwnerLetItGo) {
    int fired = 0;
    std::weak_ptr<Timer> weak;
    {
        // Once this scope ends, only the run loop holds the timer, and it keeps firing while
        // valid.
        auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { ++fired; });
        weak = timer;
    }
    env.advance(3);
    EXPECT_EQ(fired, 3);
    ASSERT_FALSE(weak.expired());
    // The timer is freed only once it is invalidated and the queue has run again.
    weak.lock()->invalidate();
    env.advance(1);
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, TimersFireOnTheMainQueue) {
    bool onMain = false;
    auto timer = Timer::scheduledTimer(1.0, false, [&](Timer&) { onMain = isMainThread(); });
    env.advance(1);
    EXPECT_TRUE(onMain);
}

TEST_F(TimerTest, InvalidateReleasesTheBlock) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> weak = held;
    // The block keeps its own copy of held; invalidate drops the block at once, with no advance
    // needed.
    auto timer = Timer::scheduledTimer(1.0, true, [held](Timer&) {});
    held.reset();
    EXPECT_FALSE(weak.expired());
    timer->invalidate();
    EXPECT_TRUE(weak.expired());
}

TEST_F(TimerTest, ANonPositiveIntervalBecomesATenthOfAMillisecond) {
    int fired = 0;
    // A zero interval is raised to 0.0001, so 0.001 of clock time gives ten firings.
    auto timer = Timer::scheduledTimer(0, true, [&](Timer&) { ++fired; });
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.0001);
    env.advance(0.001);
    EXPECT_EQ(fired, 10);
    timer->invalidate();
}

}  // namespace
