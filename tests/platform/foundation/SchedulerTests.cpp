// The deterministic scheduler: due order, delays on the manual clock, nested
// work, main versus global, and work arriving from other threads.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/ManualScheduler.h"
#include "support/TestEnvironment.h"

namespace {

// Each case uses the scheduler owned by the fixture's env. now() reads its monotonic clock, which
// starts at 0 in these cases.
class ManualSchedulerTest : public CorvelTest {
protected:
    ManualScheduler& scheduler() { return env.scheduler(); }
    double now() { return scheduler().clock().monotonic(); }
    std::vector<std::string> order;
};

TEST_F(ManualSchedulerTest, IsTheCurrentSchedulerWhileTheCaseRuns) {
    // While a case runs, Scheduler::current() is the fixture's manual scheduler, so DispatchQueue
    // work lands in it.
    EXPECT_EQ(&Scheduler::current(), &scheduler());
}

TEST_F(ManualSchedulerTest, NothingRunsUntilTheTestAsks) {
    DispatchQueue::main().async([&] { order.push_back("main"); });
    DispatchQueue::global().async([&] { order.push_back("global"); });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(scheduler().pendingCount(), 2u);
    // runUntilIdle returns the number of tasks it ran. Main and global tasks share one pending
    // list and run in scheduling order.
    EXPECT_EQ(scheduler().runUntilIdle(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"main", "global"}));
    EXPECT_EQ(scheduler().pendingCount(), 0u);
}

TEST_F(ManualSchedulerTest, EqualDueTimesKeepTheOrderOfScheduling) {
    for (int i = 0; i < 5; ++i) DispatchQueue::main().async([this, i] { order.push_back("now" + std::to_string(i)); });
    for (int i = 0; i < 5; ++i)
        DispatchQueue::main().asyncAfter(1.0, [this, i] { order.push_back("later" + std::to_string(i)); });
    // Equal due times run in scheduling order. runUntilIdle leaves the 1.0-delayed tasks alone,
    // and advance(1.0) then runs them in the order they were scheduled.
    scheduler().runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"now0", "now1", "now2", "now3", "now4"}));
    order.clear();
    scheduler().advance(1.0);
    EXPECT_EQ(order, (std::vector<std::string>{"later0", "later1", "later2", "later3", "later4"}));
}

TEST_F(ManualSchedulerTest, TasksRunInDueOrderWhateverOrderTheyWereScheduledIn) {
    DispatchQueue::main().asyncAfter(3, [&] { order.push_back("3"); });
    DispatchQueue::global().asyncAfter(1, [&] { order.push_back("1"); });
    DispatchQueue::main().asyncAfter(2, [&] { order.push_back("2"); });
    DispatchQueue::global().asyncAfter(2, [&] { order.push_back("2b"); });
    // advance runs every task due within the step, ordered by due time across both queues. At time
    // 2, the main task scheduled first runs before the global one.
    scheduler().advance(10);
    EXPECT_EQ(order, (std::vector<std::string>{"1", "2", "2b", "3"}));
}

TEST_F(ManualSchedulerTest, ADelayedTaskRunsAtItsDueTimeWithTheClockStandingThere) {
    double ranAt = -1;
    DispatchQueue::main().asyncAfter(5.0, [&] { ranAt = now(); });
    // 4.9 stops short of the 5.0 due time. The next advance(3.0) stops the clock at 5.0 while the
    // task runs, then carries on to 7.9.
    scheduler().advance(4.9);
    EXPECT_EQ(ranAt, -1);
    EXPECT_DOUBLE_EQ(now(), 4.9);
    scheduler().advance(3.0);
    EXPECT_DOUBLE_EQ(ranAt, 5.0);
    EXPECT_DOUBLE_EQ(now(), 7.9);
}

TEST_F(ManualSchedulerTest, RunUntilIdleDoesNotMoveTime) {
    bool ran = false;
    DispatchQueue::main().asyncAfter(0.5, [&] { ran = true; });
    // Only work that is already due runs, so the 0.5 delay stays pending and the clock stays at 0.
    EXPECT_EQ(scheduler().runUntilIdle(), 0u);
    EXPECT_FALSE(ran);
    EXPECT_EQ(now(), 0.0);
}

TEST_F(ManualSchedulerTest, NestedWorkForNowRunsInTheSameDrainAfterWhatWasAlreadyDue) {
    DispatchQueue::main().async([&] {
        order.push_back("outer");
        DispatchQueue::main().async([&] {
            order.push_back("nested");
            DispatchQueue::global().async([&] { order.push_back("nested-global"); });
        });
    });
    DispatchQueue::main().async([&] { order.push_back("second"); });
    EXPECT_EQ(scheduler().runUntilIdle(), 4u);
    // Nested "now" tasks join the back of the same drain. outer and second were already due, then
    // nested runs, then nested-global, for four tasks in all.
    EXPECT_EQ(order, (std::vector<std::string>{"outer", "second", "nested", "nested-global"}));
}

// A nested delay counts from where the clock stands while its parent runs: 1, then 1 + 2 = 3, then
// 3 + 2 = 5. advance(3) stops before 5, advance(1.5) only reaches 4.5, and the last advance(0.5)
// reaches 5.
TEST_F(ManualSchedulerTest, NestedDelaysCountFromTheParentsDueTime) {
    std::vector<double> times;
    DispatchQueue::main().asyncAfter(1, [&] {
        times.push_back(now());
        DispatchQueue::main().asyncAfter(2, [&] {
            times.push_back(now());
            DispatchQueue::main().asyncAfter(2, [&] { times.push_back(now()); });
        });
    });
    scheduler().advance(3);
    EXPECT_EQ(times, (std::vector<double>{1, 3}));
    scheduler().advance(1.5);
    EXPECT_EQ(times, (std::vector<double>{1, 3}));
    scheduler().advance(0.5);
    EXPECT_EQ(times, (std::vector<double>{1, 3, 5}));
}

TEST_F(ManualSchedulerTest, GlobalTasksAreNotOnTheMainThreadAndMainTasksAre) {
    // isMainThread says yes for main-queue tasks and no for global ones, even though both run on
    // the test thread. After the drain it says yes again.
    EXPECT_TRUE(isMainThread());
    std::vector<std::pair<std::string, bool>> seen;
    DispatchQueue::global().async([&] {
        seen.emplace_back("global", isMainThread());
        DispatchQueue::main().async([&] { seen.emplace_back("main-from-global", isMainThread()); });
    });
    DispatchQueue::main().async([&] {
        seen.emplace_back("main", isMainThread());
        DispatchQueue::global().async([&] { seen.emplace_back("global-from-main", isMainThread()); });
    });
    scheduler().runUntilIdle();
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, bool>>{
                        {"global", false}, {"main", true}, {"main-from-global", true}, {"global-from-main", false}}));
    EXPECT_TRUE(isMainThread());
}

TEST_F(ManualSchedulerTest, GlobalTasksRunOnTheTestThread) {
    std::thread::id ranOn;
    DispatchQueue::global().async([&] { ranOn = std::this_thread::get_id(); });
    scheduler().runUntilIdle();
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ManualSchedulerTest, OtherThreadsAreNeverTheMainThread) {
    bool otherSaysMain = true;
    // A real second thread is never reported as main.
    std::thread([&] { otherSaysMain = isMainThread(); }).join();
    EXPECT_FALSE(otherSaysMain);
}

TEST_F(ManualSchedulerTest, RunNextJumpsToTheNextDueTask) {
    DispatchQueue::main().asyncAfter(10, [&] { order.push_back("10"); });
    DispatchQueue::global().asyncAfter(4, [&] { order.push_back("4"); });
    // runNext moves the clock to the earliest due task and runs only that task. It returns false
    // once nothing is pending.
    EXPECT_TRUE(scheduler().runNext());
    EXPECT_EQ(order, (std::vector<std::string>{"4"}));
    EXPECT_DOUBLE_EQ(now(), 4);
    EXPECT_TRUE(scheduler().runNext());
    EXPECT_DOUBLE_EQ(now(), 10);
    EXPECT_FALSE(scheduler().runNext());
    EXPECT_EQ(order, (std::vector<std::string>{"4", "10"}));
}

TEST_F(ManualSchedulerTest, NegativeDelaysMeanNow) {
    bool ran = false;
    // A negative delay is treated as due now, so runUntilIdle runs the task without moving the
    // clock.
    DispatchQueue::main().asyncAfter(-3, [&] { ran = true; });
    scheduler().runUntilIdle();
    EXPECT_TRUE(ran);
}

TEST_F(ManualSchedulerTest, SmallStepsAddUpToTheirSum) {
    int ticks = 0;
    // tick reschedules itself 0.1 later each time it runs. Ten ticks fall within advance(1.0), the
    // last one at the very end of the step, and that tick must still run.
    std::function<void()> tick = [&] {
        ++ticks;
        DispatchQueue::main().asyncAfter(0.1, tick);
    };
    DispatchQueue::main().asyncAfter(0.1, tick);
    scheduler().advance(1.0);
    EXPECT_EQ(ticks, 10);
}

TEST_F(ManualSchedulerTest, DateFollowsTheManualClock) {
    EXPECT_EQ(Date::now().description(), "2024-05-01 10:20:30 +0000");
    // Date::now follows the manual wall clock, and advance moves it by the same 90 seconds.
    scheduler().advance(90);
    EXPECT_EQ(Date::now().description(), "2024-05-01 10:22:00 +0000");
    const Date soon = Date::now().addingTimeInterval(30);
    EXPECT_DOUBLE_EQ(soon.timeIntervalSinceNow(), 30);
    // setWallTime moves only the wall clock. The monotonic reading stays at 90.
    scheduler().manualClock().setWallTime(0);
    EXPECT_EQ(Date::now().description(), "1970-01-01 00:00:00 +0000");
    EXPECT_DOUBLE_EQ(now(), 90);  // monotonic time is not wall time
}

TEST_F(ManualSchedulerTest, WorkPostedFromAnotherThreadRunsOnTheTestThreadWhenWaitedFor) {
    std::atomic<bool> done{false};
    bool ranAsMain = false;
    std::thread::id ranOn;
    std::thread worker([&] {
        // A transfer finishing on its own thread hands the result to main.
        DispatchQueue::main().async([&] {
            ranAsMain = isMainThread();
            ranOn = std::this_thread::get_id();
            done = true;
        });
    });
    // Work posted to main from another thread waits until the test thread drains it. waitUntil
    // runs that work until done holds, so the task runs on the test thread and counts as main.
    EXPECT_TRUE(scheduler().waitUntil([&] { return done.load(); }));
    worker.join();
    EXPECT_TRUE(ranAsMain);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ManualSchedulerTest, WaitUntilAnswersAtOnceWhenThePredicateHolds) {
    // With 0 as the second argument, waitUntil answers at once: true if the predicate already
    // holds, false otherwise.
    EXPECT_TRUE(scheduler().waitUntil([] { return true; }, 0));
    EXPECT_FALSE(scheduler().waitUntil([] { return false; }, 0));
}

TEST_F(ManualSchedulerTest, ManyThreadsMayScheduleAtOnce) {
    constexpr int threads = 4;
    constexpr int perThread = 500;
    std::vector<std::vector<int>> seen(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i) DispatchQueue::main().async([&, t, i] { seen[t].push_back(i); });
        });
    for (auto& worker : workers) worker.join();
    // Scheduling from four threads at once loses no task, so 4 × 500 = 2000 run. Threads may
    // interleave, but each thread's tasks keep their own order.
    EXPECT_EQ(scheduler().runUntilIdle(), static_cast<size_t>(threads * perThread));
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(perThread));
        for (int i = 0; i < perThread; ++i) EXPECT_EQ(seen[t][i], i);
    }
}

TEST(SchedulerInstall, InstallReturnsThePreviousSchedulerAndRestores) {
    auto first = std::make_shared<ManualScheduler>();
    auto second = std::make_shared<ManualScheduler>();
    // install puts a scheduler in place and returns the one it replaced. The last install below
    // restores the original so later cases see it.
    auto original = Scheduler::install(first);
    EXPECT_EQ(&Scheduler::current(), first.get());
    EXPECT_EQ(Scheduler::install(second), first);
    EXPECT_EQ(&Scheduler::current(), second.get());
    EXPECT_EQ(Scheduler::install(original), second);
}

}  // namespace
