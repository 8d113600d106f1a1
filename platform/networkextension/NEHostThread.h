#pragma once

#include <sys/types.h>

#include <chrono>
#include <thread>
#include <utility>

// The thread a tunnel host follows its provider on, with the pipe that wakes
// it: a host is stopped from any thread and waits on the pipe beside its
// provider's sockets. Going away, it wakes the thread and joins it (the
// host sets what the thread checks first); a thread that lets go of its own
// host is left to end by itself. Declare it last, so it goes first.
class NEHostThread {
public:
    NEHostThread();
    ~NEHostThread();
    NEHostThread(const NEHostThread&) = delete;
    NEHostThread& operator=(const NEHostThread&) = delete;

    template <class Body>
    void start(Body&& body) {
        thread_ = std::thread(std::forward<Body>(body));
    }
    void wake();
    // The end to poll for a wake, and the emptying once it was seen.
    int wakeDescriptor() const { return wakeRead_; }
    void drain();

    // Waits for a child to end, killing it once deadline has passed; its wait status.
    static int reap(pid_t pid, std::chrono::steady_clock::time_point deadline);

private:
    std::thread thread_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};
