#pragma once

#include <atomic>

// The one source of time. Monotonic time drives timers and delays; wall time
// feeds Date. The app runs on SteadyClock, tests on ManualClock.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a monotonic scale with an arbitrary origin.
    virtual double monotonic() const = 0;
    // Seconds since 1970-01-01 00:00:00 UTC.
    virtual double wallTime() const = 0;
};

class SteadyClock final : public Clock {
public:
    double monotonic() const override;
    double wallTime() const override;
};

// Time that moves only when a test moves it. Both scales advance together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double wallStart = 1714558830.0);  // 2024-05-01 10:20:30 UTC
    double monotonic() const override;
    double wallTime() const override;
    void advance(double seconds);
    // Moves monotonic time to exactly monotonicSeconds; never moves it back.
    void advanceTo(double monotonicSeconds);
    void setWallTime(double secondsSince1970);

private:
    std::atomic<double> monotonic_{0.0};
    std::atomic<double> wallOffset_;
};
