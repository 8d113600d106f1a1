#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

// A main-loop timer on the scheduler's clock. The block receives the timer.
// A repeating timer fires every interval until invalidated; dropping the last
// reference does not stop it (as on the phone, the run loop keeps it), so
// owners keep the pointer and call invalidate().
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    static std::shared_ptr<Timer> scheduledTimer(double interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    double timeInterval() const { return interval_; }

private:
    Timer(double interval, bool repeats, Block block);
    void arm();
    void fire();

    double interval_;
    bool repeats_;
    std::mutex mutex_;
    Block block_;  // released by invalidate()
    std::atomic<bool> valid_{true};
};
