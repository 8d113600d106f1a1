#pragma once

#include <sys/types.h>

// Holds a child process at its end: past its last instruction, before the
// system closes what it left open, so a test can see what it closed itself
// (a listener a clean quit shuts, which the process's end would shut anyway).
// It traces the child's main thread from the thread that makes it, which
// waits and lets go; the child must not be waited for meanwhile. A process
// under LeakSanitizer cannot be traced (its exit check traces itself).
class ExitStop {
public:
    explicit ExitStop(pid_t pid);
    ~ExitStop();
    ExitStop(const ExitStop&) = delete;
    ExitStop& operator=(const ExitStop&) = delete;

    bool tracing() const { return traced_; }
    // Until the child reaches its end, passing on the signals it meets on
    // the way, or seconds of real time pass; whether it is held there.
    bool waitForEnd(double seconds);
    // Lets it end.
    void release();

private:
    pid_t pid_;
    bool traced_ = false;
};
