/*
 * Writes and reads the "<pid> <start time>" text of a pid file. find opens a pidfd first and
 * compares start times after, so a match means the held handle refers to the recorded process and
 * not to a later one with the same id.
 */
#include "foundation/ProcessRecord.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sstream>

#include "foundation/Subprocess.h"

bool ProcessRecord::Held::kill() const {
    return ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0) == 0;
}

std::string ProcessRecord::text(pid_t pid) { return std::to_string(pid) + " " + Subprocess::startTime(pid) + "\n"; }

std::optional<ProcessRecord::Held> ProcessRecord::find(const std::string& text) {
    std::istringstream in(text);
    pid_t pid = 0;
    std::string started;
    // A missing field, a non-number, or a pid of zero or less yields none before any handle is
    // opened.
    if (!(in >> pid >> started) || pid <= 0) return std::nullopt;
    // Held from here: a process that takes the id later is not the one signalled.
    Held held{pid, FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))};
    if (!held.handle || Subprocess::startTime(pid) != started) return std::nullopt;
    return held;
}
