#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "foundation/Scheduler.h"

// The tests' scheduler: nothing runs until the test asks. Main and global work
// both run on the test's thread, in due-time order, so a five-second delay or
// a one-second tick costs a test nothing and every run is the same.
// Work posted from other threads (a real transfer finishing) is accepted and
// runs when the test drains the queues.
class ManualScheduler final : public Scheduler {
public:
    ManualScheduler();
    explicit ManualScheduler(double wallStart);

    const Clock& clock() const override;
    ManualClock& manualClock();
    void schedule(QueueKind queue, double delaySeconds, Task task) override;
    bool isMainThread() const override;

    // Runs every task due now, including tasks those tasks schedule for now.
    // Returns how many ran.
    size_t runUntilIdle();
    // Moves the clock forward by seconds, running each task at its due time
    // (the clock stands at a task's due time while it runs).
    void advance(double seconds);
    // Advances to the next due task and runs it; false when nothing is queued.
    bool runNext();
    // Number of tasks queued (due or not).
    size_t pendingCount() const;
    // Blocks until work from another thread arrives and predicate holds, running
    // due work as it comes, or realTimeoutSeconds of real time pass. This waits on
    // a real event (a socket answer), never for time to pass. Returns predicate().
    bool waitUntil(const std::function<bool()>& predicate, double realTimeoutSeconds = 10.0);

private:
    using Key = std::tuple<double, unsigned long long>;
    struct Entry {
        QueueKind queue;
        Task task;
    };
    bool popDue(double limit, Entry& out);

    ManualClock clock_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<Key, Entry> queue_;
    unsigned long long sequence_ = 0;
    std::thread::id testThread_;
    bool inGlobalTask_ = false;
};
