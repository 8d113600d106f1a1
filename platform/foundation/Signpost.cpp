/*
 * Keeps the steady-clock time of each name's first mark in one process-wide map under a mutex;
 * marks returns a copy, so readers never hold the lock.
 */
#include "foundation/Signpost.h"

#include <chrono>
#include <mutex>

namespace {
std::mutex mutex;
std::map<std::string, double>& recorded() {
    static std::map<std::string, double> marks;
    return marks;
}
}  // namespace

namespace Signpost {
void mark(const std::string& name) {
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::lock_guard lock(mutex);
    recorded().emplace(name, now);
}

std::map<std::string, double> marks() {
    std::lock_guard lock(mutex);
    return recorded();
}
}  // namespace Signpost
