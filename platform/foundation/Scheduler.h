#pragma once

#include <functional>
#include <memory>

#include "foundation/Clock.h"

enum class QueueKind { main, global };

// Runs work on the main loop or on the global queue, now or after a delay
// measured on the scheduler's clock. One scheduler is current per process:
// LiveScheduler in the app, ManualScheduler in tests.
class Scheduler {
public:
    using Task = std::function<void()>;
    virtual ~Scheduler() = default;

    virtual const Clock& clock() const = 0;
    // Queues task to run on queue no earlier than delaySeconds from now.
    // Safe to call from any thread. Tasks of one queue with equal due time run
    // in the order they were scheduled.
    virtual void schedule(QueueKind queue, double delaySeconds, Task task) = 0;
    // True while running on the main loop's thread (or, under ManualScheduler,
    // inside a main-queue task or the test body itself).
    virtual bool isMainThread() const = 0;

    // The installed scheduler; with none installed, a LiveScheduler made on
    // first use (whose main thread is the thread that first asked).
    // Negative, NaN and absurdly long delays become 0 and about 30 years.
    static double clampDelay(double seconds);

    static Scheduler& current();
    // Makes scheduler current; the previous one (null when none was installed)
    // is returned. Installing null goes back to the default. Tests install a
    // ManualScheduler in SetUp and restore in TearDown.
    static std::shared_ptr<Scheduler> install(std::shared_ptr<Scheduler> scheduler);
};
