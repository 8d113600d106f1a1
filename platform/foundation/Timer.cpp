#include "foundation/Timer.h"

#include "foundation/Scheduler.h"

namespace {
// As on the phone: a non-positive interval means 0.1 milliseconds.
constexpr double minimumInterval = 0.0001;
}  // namespace

Timer::Timer(double interval, bool repeats, Block block)
    : interval_(interval > minimumInterval ? interval : minimumInterval), repeats_(repeats), block_(std::move(block)) {}

std::shared_ptr<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block) {
    std::shared_ptr<Timer> timer(new Timer(interval, repeats, std::move(block)));
    timer->arm();
    return timer;
}

void Timer::arm() {
    // The queued task holds the timer, as the run loop does on the phone.
    Scheduler::current().schedule(QueueKind::main, interval_, [self = shared_from_this()] { self->fire(); });
}

void Timer::fire() {
    Block block;
    {
        std::lock_guard lock(mutex_);
        if (!valid_.load()) return;
        block = block_;  // a copy: the block may invalidate (and so release) the timer's own
    }
    if (block) block(*this);
    if (repeats_) {
        if (valid_.load()) arm();
    } else {
        invalidate();
    }
}

void Timer::invalidate() {
    Block released;
    {
        std::lock_guard lock(mutex_);
        valid_.store(false);
        released.swap(block_);
    }
    // released dies here, outside the lock: its captures may own this timer.
}

bool Timer::isValid() const { return valid_.load(); }
