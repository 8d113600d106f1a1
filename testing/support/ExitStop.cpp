#include "support/ExitStop.h"

#include <poll.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>

#include <chrono>

ExitStop::ExitStop(pid_t pid) : pid_(pid) {
    traced_ = ::ptrace(PTRACE_SEIZE, pid, nullptr, PTRACE_O_TRACEEXIT) == 0;
}

ExitStop::~ExitStop() { release(); }

bool ExitStop::waitForEnd(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (traced_) {
        int status = 0;
        const pid_t seen = ::waitpid(pid_, &status, WNOHANG);
        if (seen < 0 || (seen == pid_ && !WIFSTOPPED(status))) return traced_ = false;  // gone without the stop
        if (seen == pid_) {
            if (status >> 8 == (SIGTRAP | PTRACE_EVENT_EXIT << 8)) return true;
            // A signal on its way (or a group stop): passed on as it came.
            const bool groupStop = status >> 16 == PTRACE_EVENT_STOP;
            ::ptrace(PTRACE_CONT, pid_, nullptr, groupStop ? 0 : WSTOPSIG(status));
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 5);  // the child is working; look again shortly
    }
    return false;
}

void ExitStop::release() {
    if (!traced_) return;
    traced_ = false;
    if (::ptrace(PTRACE_DETACH, pid_, nullptr, 0) == 0) return;
    // Still running: only a stopped child can be let go.
    ::ptrace(PTRACE_INTERRUPT, pid_, nullptr, 0);
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_ || !WIFSTOPPED(status)) return;
    const bool signal = status >> 16 == 0 && WSTOPSIG(status) != SIGTRAP;
    ::ptrace(PTRACE_DETACH, pid_, nullptr, signal ? WSTOPSIG(status) : 0);
}
