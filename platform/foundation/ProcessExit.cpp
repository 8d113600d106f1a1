#include "foundation/ProcessExit.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned writes = 0;  // holds under way
    bool ending = false;
};
// Never destroyed: threads left at work may still reach it after main returns.
Gate& gate() {
    static Gate* instance = new Gate;
    return *instance;
}

// A thread left at work may hold a stream's lock (a write to a full pipe):
// that stream is left as it is rather than waited for.
void flushUnlessHeld(FILE* stream) {
    if (::ftrylockfile(stream) != 0) return;
    std::fflush(stream);
    ::funlockfile(stream);
}
}  // namespace

ProcessExit::WriteHold::WriteHold() {
    auto& g = gate();
    std::unique_lock lock(g.mutex);
    g.changed.wait(lock, [&] { return !g.ending; });  // once ending, for as long as the process lives
    ++g.writes;
}

ProcessExit::WriteHold::~WriteHold() {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    --g.writes;
    g.changed.notify_all();
}

void ProcessExit::now(int status) {
    auto& g = gate();
    {
        std::unique_lock lock(g.mutex);
        g.ending = true;
        g.changed.wait_for(lock, std::chrono::duration<double>(writePatienceSeconds), [&] { return g.writes == 0; });
    }
    flushUnlessHeld(stdout);
    flushUnlessHeld(stderr);
    // Not exit(): no static is destroyed and no atexit handler runs. Nor the
    // _exit() a sanitizer's runtime takes over to end in its own checks,
    // which would count the threads left at work as leaked.
    std::quick_exit(status);
}

bool ProcessExit::ending() {
    auto& g = gate();
    std::lock_guard lock(g.mutex);
    return g.ending;
}
