#include "foundation/ManualScheduler.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace {
// Due times are sums of doubles: a task due within this much of a limit counts
// as due, so ten 0.1-second ticks fit in advance(1.0).
constexpr double tolerance = 1e-9;
// waitUntil re-checks its predicate at least this often, for predicates that
// change on another thread without posting work here.
constexpr auto waitSlice = std::chrono::milliseconds(20);


// Marks the test thread as inside a global task (isMainThread() false) for
// the task's run, restoring the previous state even if the task throws.
class QueueScope {
public:
    QueueScope(bool& flag, bool global) : flag_(flag), saved_(flag) { flag_ = global; }
    ~QueueScope() { flag_ = saved_; }
    QueueScope(const QueueScope&) = delete;
    QueueScope& operator=(const QueueScope&) = delete;

private:
    bool& flag_;
    bool saved_;
};
}  // namespace

ManualScheduler::ManualScheduler() : testThread_(std::this_thread::get_id()) {}

ManualScheduler::ManualScheduler(double wallStart) : clock_(wallStart), testThread_(std::this_thread::get_id()) {}

const Clock& ManualScheduler::clock() const { return clock_; }

ManualClock& ManualScheduler::manualClock() { return clock_; }

void ManualScheduler::schedule(QueueKind queue, double delaySeconds, Task task) {
    if (!task) return;
    {
        std::lock_guard lock(mutex_);
        const double due = clock_.monotonic() + clampDelay(delaySeconds);
        queue_.emplace(Key{due, sequence_++}, Entry{queue, std::move(task)});
        // Under the lock: once the task is seen the scheduler may be destroyed.
        arrived_.notify_all();
    }
}

bool ManualScheduler::isMainThread() const {
    // inGlobalTask_ is only touched on the test thread, so it is read only there.
    return std::this_thread::get_id() == testThread_ && !inGlobalTask_;
}

bool ManualScheduler::popDue(double limit, Entry& out) {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    auto first = queue_.begin();
    const double due = std::get<0>(first->first);
    if (due > limit) return false;
    out = std::move(first->second);
    queue_.erase(first);
    clock_.advanceTo(due);  // the clock stands at the task's due time while it runs
    return true;
}

size_t ManualScheduler::runUntilIdle() {
    const double limit = clock_.monotonic() + tolerance;
    size_t count = 0;
    Entry entry;
    while (popDue(limit, entry)) {
        QueueScope scope(inGlobalTask_, entry.queue == QueueKind::global);
        entry.task();
        entry.task = nullptr;
        ++count;
    }
    return count;
}

void ManualScheduler::advance(double seconds) {
    const double target = clock_.monotonic() + clampDelay(seconds);
    Entry entry;
    while (popDue(target + tolerance, entry)) {
        QueueScope scope(inGlobalTask_, entry.queue == QueueKind::global);
        entry.task();
        entry.task = nullptr;
    }
    std::lock_guard lock(mutex_);
    clock_.advanceTo(target);
}

bool ManualScheduler::runNext() {
    Entry entry;
    if (!popDue(std::numeric_limits<double>::infinity(), entry)) return false;
    QueueScope scope(inGlobalTask_, entry.queue == QueueKind::global);
    entry.task();
    return true;
}

size_t ManualScheduler::pendingCount() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

bool ManualScheduler::waitUntil(const std::function<bool()>& predicate, double realTimeoutSeconds) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + duration_cast<steady_clock::duration>(
                                                    duration<double>(std::clamp(realTimeoutSeconds, 0.0, 1e6)));
    for (;;) {
        runUntilIdle();
        if (predicate()) return true;
        if (steady_clock::now() >= deadline) return false;
        std::unique_lock lock(mutex_);
        const auto seen = sequence_;
        const auto workArrived = [&] {
            if (sequence_ != seen) return true;
            return !queue_.empty() && std::get<0>(queue_.begin()->first) <= clock_.monotonic() + tolerance;
        };
        arrived_.wait_until(lock, std::min(deadline, steady_clock::now() + waitSlice), workArrived);
    }
}
