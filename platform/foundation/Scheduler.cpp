#include "foundation/Scheduler.h"

#include <algorithm>
#include <mutex>

#include "foundation/LiveScheduler.h"

namespace {
std::mutex& installMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<Scheduler>& installed() {
    static std::shared_ptr<Scheduler> scheduler;
    return scheduler;
}
}  // namespace

Scheduler& Scheduler::current() {
    std::lock_guard lock(installMutex());
    if (auto& scheduler = installed()) return *scheduler;
    // Nothing installed: a live scheduler made on first use. It is kept for the
    // whole run (never destroyed) so no worker outlives what it uses at exit.
    static Scheduler* fallback = new LiveScheduler();
    return *fallback;
}

std::shared_ptr<Scheduler> Scheduler::install(std::shared_ptr<Scheduler> scheduler) {
    std::lock_guard lock(installMutex());
    std::swap(installed(), scheduler);
    return scheduler;
}

double Scheduler::clampDelay(double seconds) { return seconds > 0 ? std::min(seconds, 1e9) : 0.0; }
