/*
 * Runs a program under `ip netns exec` with its output going into a pipe. A reader thread copies
 * the pipe into a log file and into output_, and wakes waiters on changed_. waitForOutput() blocks
 * on that condition variable. stop() ends and reaps the process, then waits for the reader to
 * reach the pipe's end so the output is whole. running() reaps with WNOHANG and remembers it.
 */
#include "netns/NamespaceProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>

#include "foundation/Subprocess.h"

bool waitForProcessEnd(pid_t pid, double seconds) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    // A pid that no longer exists gives ESRCH and counts as ended; any other failure reports it as
    // still running.
    if (fd < 0) return errno == ESRCH;
    pollfd end{fd, POLLIN, 0};
    int ready;
    // A poll cut short by a signal starts over with the full timeout.
    while ((ready = ::poll(&end, 1, static_cast<int>(seconds * 1000))) < 0 && errno == EINTR) {
    }
    ::close(fd);
    return ready > 0;
}

extern char** environ;

NamespaceProcess::NamespaceProcess(const std::string& netns, const std::vector<std::string>& argv,
                                   const std::filesystem::path& log) {
    const std::string ip = Subprocess::systemProgram("ip");
    int pipe[2];
    // On any failure here pid_ stays -1, so started() is false and stop() has nothing to end or
    // wait for.
    if (ip.empty() || argv.empty() || ::pipe2(pipe, O_CLOEXEC) != 0) return;
    std::vector<std::string> words{ip, "netns", "exec", netns};
    words.insert(words.end(), argv.begin(), argv.end());
    pid_ = Subprocess::spawn(ip, words, environ, -1, pipe[1]);
    ::close(pipe[1]);
    if (pid_ <= 0) {
        ::close(pipe[0]);
        return;
    }
    reader_ = std::thread(&NamespaceProcess::read, this, pipe[0], log);
}

NamespaceProcess::~NamespaceProcess() {
    stop();
    if (reader_.joinable()) reader_.join();
}

void NamespaceProcess::read(int fd, std::filesystem::path log) {
    std::ofstream file(log, std::ios::app);
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        file.write(buffer, got);
        file.flush();
        std::lock_guard lock(mutex_);
        output_.append(buffer, static_cast<size_t>(got));
        changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
}

bool NamespaceProcess::waitForOutput(const std::string& text, double seconds, std::size_t from) {
    std::unique_lock lock(mutex_);
    const auto found = [&] { return output_.size() >= from && output_.find(text, from) != std::string::npos; };
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] { return ended_ || found(); });
    // Checked again after the wait, so text that arrived together with the end, or at the timeout,
    // still counts.
    return found();
}

bool NamespaceProcess::running() {
    if (pid_ <= 0 || reaped_) return false;
    int status = 0;
    // Zero means it still runs; only a reap of this pid sets reaped_, so the pid is never waited
    // on twice.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void NamespaceProcess::signal(int number) {
    if (running()) ::kill(pid_, number);
}

std::string NamespaceProcess::output() const {
    std::lock_guard lock(mutex_);
    return output_;
}

void NamespaceProcess::stop() {
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (!waitForProcessEnd(pid_, 10)) ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    // Its last words may still be in the pipe: read them before anyone looks
    // at what it said. A program it started may hold the pipe a while longer.
    std::unique_lock lock(mutex_);
    if (reader_.joinable()) changed_.wait_for(lock, std::chrono::seconds(10), [&] { return ended_; });
}
