/*
 * A poll loop's worker thread and its self-pipe: wake writes a byte to the pipe to interrupt a
 * poll, drain empties the read end, and destruction wakes the thread and then joins it. reap
 * collects a child, killing it once its deadline passes.
 */
#include "networkextension/NEHostThread.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

NEHostThread::NEHostThread() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

NEHostThread::~NEHostThread() {
    if (thread_.joinable()) {
        // Joining its own thread would deadlock, so a host destroyed from that thread detaches it
        // instead.
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            wake();
            thread_.join();
        }
    }
    if (wakeRead_ >= 0) ::close(wakeRead_);
    if (wakeWrite_ >= 0) ::close(wakeWrite_);
}

void NEHostThread::wake() {
    if (wakeWrite_ < 0) return;
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
}

void NEHostThread::drain() {
    char bytes[64];
    while (::read(wakeRead_, bytes, sizeof bytes) > 0) {
    }
}

int NEHostThread::reap(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Reaped, or waitpid failed for a reason other than a signal.
        if (done == pid || (done < 0 && errno != EINTR)) return status;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return status;
        }
        ::poll(nullptr, 0, 5);  // it is on its way out
    }
}
