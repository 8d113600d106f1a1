/*
 * SteadyClock reads the standard steady and system clocks. ManualClock keeps an atomic monotonic
 * count and a wall offset, so wall time is offset plus monotonic and both move together.
 */
#include "foundation/Clock.h"

#include <chrono>
#include <cmath>

double SteadyClock::monotonic() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SteadyClock::wallTime() const {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

ManualClock::ManualClock(double wallStart) : wallOffset_(wallStart) {}

double ManualClock::monotonic() const { return monotonic_.load(); }

double ManualClock::wallTime() const { return wallOffset_.load() + monotonic_.load(); }

void ManualClock::advance(double seconds) {
    if (!(seconds > 0)) return;  // also rejects NaN
    monotonic_.fetch_add(seconds);
}

void ManualClock::advanceTo(double monotonicSeconds) {
    if (std::isnan(monotonicSeconds)) return;
    double current = monotonic_.load();
    // On failure compare_exchange_weak reloads current, so the loop ends once another thread has
    // moved the time to or past the target.
    while (current < monotonicSeconds && !monotonic_.compare_exchange_weak(current, monotonicSeconds)) {
    }
}

// At monotonic 5, setting 100 stores offset 95; wall time reads 100, then follows later advances.
void ManualClock::setWallTime(double secondsSince1970) { wallOffset_.store(secondsSince1970 - monotonic_.load()); }
