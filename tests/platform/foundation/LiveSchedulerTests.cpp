// The app's scheduler on real threads. Tests wait on results through the main
// loop or a condition variable, never by sleeping.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/DispatchQueue.h"
#include "foundation/LiveScheduler.h"

namespace {

class LiveSchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { previous_ = Scheduler::install(scheduler_); }
    void TearDown() override { Scheduler::install(previous_); }

    LiveScheduler& scheduler() { return *scheduler_; }

    std::shared_ptr<LiveScheduler> scheduler_ = std::make_shared<LiveScheduler>(4);
    std::shared_ptr<Scheduler> previous_;
};

TEST_F(LiveSchedulerTest, TheConstructingThreadIsMainBeforeRunStarts) {
    EXPECT_TRUE(isMainThread());
    bool other = true;
    std::thread([&] { other = isMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST_F(LiveSchedulerTest, GlobalWorkRunsOnAPoolThreadAndHandsItsResultToMain) {
    const auto testThread = std::this_thread::get_id();
    std::thread::id globalThread, mainThread;
    bool globalWasMain = true, mainWasMain = false;
    int result = 0;
    DispatchQueue::global().async([&] {
        globalThread = std::this_thread::get_id();
        globalWasMain = isMainThread();
        const int computed = 6 * 7;
        DispatchQueue::main().async([&, computed] {
            mainThread = std::this_thread::get_id();
            mainWasMain = isMainThread();
            result = computed;
            scheduler().stop();
        });
    });
    scheduler().run();
    EXPECT_EQ(result, 42);
    EXPECT_NE(globalThread, testThread);
    EXPECT_FALSE(globalWasMain);
    EXPECT_EQ(mainThread, testThread);
    EXPECT_TRUE(mainWasMain);
}

TEST_F(LiveSchedulerTest, MainTasksRunInTheOrderTheyWereQueued) {
    std::vector<int> order;
    for (int i = 0; i < 200; ++i) DispatchQueue::main().async([&order, i] { order.push_back(i); });
    DispatchQueue::main().async([&] { scheduler().stop(); });
    scheduler().run();
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(LiveSchedulerTest, ADelayedMainTaskWaitsAtLeastItsDelay) {
    const double start = scheduler().clock().monotonic();
    double ranAt = 0;
    DispatchQueue::main().asyncAfter(0.02, [&] {
        ranAt = scheduler().clock().monotonic();
        scheduler().stop();
    });
    DispatchQueue::main().async([] {});  // earlier work runs first and does not stop the wait
    scheduler().run();
    EXPECT_GE(ranAt, start + 0.02);
}

TEST_F(LiveSchedulerTest, DelayedGlobalWorkRunsAfterItsDelay) {
    std::atomic<bool> done{false};
    const double start = scheduler().clock().monotonic();
    std::atomic<double> ranAt{0};
    DispatchQueue::global().asyncAfter(0.02, [&] {
        ranAt = scheduler().clock().monotonic();
        DispatchQueue::main().async([&] { done = true; });
    });
    EXPECT_TRUE(scheduler().runUntil([&] { return done.load(); }, 10));
    EXPECT_GE(ranAt.load(), start + 0.02);
}

TEST_F(LiveSchedulerTest, TheGlobalQueueRunsWorkSideBySide) {
    // Two tasks that each wait for the other can finish only on two threads.
    // The tasks share state through a shared_ptr and report on main as their
    // last act, so nothing of the test is touched once the test has its answer.
    struct Meeting {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
    };
    auto meeting = std::make_shared<Meeting>();
    int paired = 0, reported = 0;
    for (int i = 0; i < 2; ++i) {
        DispatchQueue::global().async([meeting, &paired, &reported] {
            bool met = false;
            {
                std::unique_lock lock(meeting->mutex);
                ++meeting->arrived;
                meeting->changed.notify_all();
                met = meeting->changed.wait_for(lock, std::chrono::seconds(10), [&] { return meeting->arrived == 2; });
            }
            DispatchQueue::main().async([met, &paired, &reported] {
                paired += met ? 1 : 0;
                ++reported;
            });
        });
    }
    EXPECT_TRUE(scheduler().runUntil([&] { return reported == 2; }, 20));
    EXPECT_EQ(paired, 2);
}

TEST_F(LiveSchedulerTest, RunUntilAnswersFalseWhenThePredicateNeverHolds) {
    EXPECT_FALSE(scheduler().runUntil([] { return false; }, 0.0));
}

TEST_F(LiveSchedulerTest, TheThreadRunningTheLoopIsTheMainThread) {
    std::promise<std::pair<bool, std::thread::id>> seen;
    auto answer = seen.get_future();
    std::thread loop([&] { scheduler().run(); });
    const auto loopThread = loop.get_id();
    DispatchQueue::main().async([&] {
        seen.set_value({isMainThread(), std::this_thread::get_id()});
        scheduler().stop();
    });
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    loop.join();
    const auto [wasMain, thread] = answer.get();
    EXPECT_TRUE(wasMain);
    EXPECT_EQ(thread, loopThread);
    EXPECT_FALSE(isMainThread());  // the test thread is no longer the loop's
}

TEST_F(LiveSchedulerTest, StopBeforeRunMakesRunReturnAndRunCanStartAgain) {
    scheduler().stop();
    scheduler().run();
    bool ran = false;
    DispatchQueue::main().async([&] {
        ran = true;
        scheduler().stop();
    });
    scheduler().run();
    EXPECT_TRUE(ran);
}

// A pipe the loop waits on; its writes come from another thread.
class PipeSource : public MainLoopSource {
public:
    PipeSource() { EXPECT_EQ(::pipe(ends_), 0); }
    ~PipeSource() override {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    double prepare(std::vector<pollfd>& descriptors) override {
        descriptors.push_back(pollfd{ends_[0], POLLIN, 0});
        return wait;
    }
    void dispatch(const pollfd* descriptors, std::size_t count) override {
        ++dispatches;
        if (count != 1 || !(descriptors[0].revents & POLLIN)) return;
        char byte = 0;
        if (::read(ends_[0], &byte, 1) == 1) readOnMain.push_back(isMainThread());
        if (onRead) onRead();
    }
    void detached() override { wasDetached = true; }
    void write() { EXPECT_EQ(::write(ends_[1], "x", 1), 1); }

    double wait = -1;
    int dispatches = 0;
    std::vector<bool> readOnMain;
    std::function<void()> onRead;
    std::atomic<bool> wasDetached = false;

private:
    int ends_[2] = {-1, -1};
};

TEST_F(LiveSchedulerTest, TheLoopWaitsOnItsSourcesAndTheirDeadlinesAndReadsOnMain) {
    auto source = std::make_shared<PipeSource>();
    scheduler().addSource(source);
    // Nothing is queued: only the pipe can end this wait.
    source->onRead = [&] { scheduler().stop(); };
    std::thread writer([&] { source->write(); });
    scheduler().run();
    writer.join();
    EXPECT_EQ(source->readOnMain, std::vector<bool>{true});

    // The source's own deadline ends a wait that nothing else ends.
    source->wait = 0.001;
    const int before = source->dispatches;
    DispatchQueue::main().asyncAfter(0.05, [&] { scheduler().stop(); });
    scheduler().run();
    EXPECT_GT(source->dispatches, before + 5);

    EXPECT_FALSE(source->wasDetached);
    Scheduler::install(previous_);
    scheduler_.reset();
    EXPECT_TRUE(source->wasDetached);
}

// What a program does before it returns: global work under way finishes
// before shutdown() does, and nothing queued afterwards runs.
TEST(LiveSchedulerLifetime, ShutdownLetsWorkUnderWayFinishAndDropsLaterWork) {
    LiveScheduler scheduler(1);
    std::promise<void> started, go;
    std::atomic<bool> finished = false, ranLater = false;
    scheduler.schedule(QueueKind::global, 0, [&] {
        started.set_value();
        go.get_future().wait();
        finished = true;
    });
    started.get_future().wait();
    std::thread releaser([&] { go.set_value(); });
    EXPECT_TRUE(scheduler.shutdown(60));  // a patience the work meets
    EXPECT_TRUE(finished);
    releaser.join();
    scheduler.schedule(QueueKind::global, 0, [&] { ranLater = true; });
    scheduler.schedule(QueueKind::main, 0, [&] { ranLater = true; });
    EXPECT_FALSE(scheduler.runUntil([&] { return ranLater.load(); }, 0.05));
}

// A quit does not wait on work whose result nobody will take: past its
// patience, shutdown leaves the task under way to its worker and says so. The
// scheduler, when it goes, still waits for that worker, which uses it to the end.
TEST(LiveSchedulerLifetime, ShutdownLeavesWorkThatOutlastsItsPatience) {
    auto scheduler = std::make_unique<LiveScheduler>(1);
    std::promise<void> started, go;
    std::atomic<bool> capturesGone = false, ranLater = false;
    std::shared_ptr<void> capture(nullptr, [&](void*) { capturesGone = true; });
    scheduler->schedule(QueueKind::global, 0, [&, capture] {
        started.set_value();
        go.get_future().wait();
    });
    capture.reset();
    scheduler->schedule(QueueKind::global, 0, [&] { ranLater = true; });  // queued behind it
    started.get_future().wait();
    EXPECT_FALSE(scheduler->shutdown(0.05));
    EXPECT_FALSE(capturesGone);
    go.set_value();
    scheduler.reset();
    EXPECT_TRUE(capturesGone) << "the scheduler went before its worker was done";
    EXPECT_FALSE(ranLater);
}

TEST(LiveSchedulerLifetime, DestroyingTheSchedulerDropsWorkThatIsNotDue) {
    auto held = std::make_shared<int>(1);
    std::weak_ptr<int> weak = held;
    {
        LiveScheduler scheduler(2);
        scheduler.schedule(QueueKind::global, 3600, [held] {});
        scheduler.schedule(QueueKind::main, 3600, [held] {});
        held.reset();
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
