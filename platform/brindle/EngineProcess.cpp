#include "brindle/EngineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// The engine's descriptors beside its standard ones: the pipe a failed exec
// reports on (closed by a successful one) and its configuration.
constexpr int execFailureDescriptor = 3;
constexpr int configurationDescriptor = 4;

// How long the engine may take to leave once asked. Real time: it bounds the
// wait on a real process.
constexpr auto exitGrace = std::chrono::seconds(3);

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}
}  // namespace

std::filesystem::path EngineProcess::locate() {
    if (const char* configured = std::getenv("CORVEL_V2RAY"); configured && *configured) return configured;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (folder.empty()) continue;
            auto candidate = std::filesystem::path(folder) / "v2ray";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    return "/usr/bin/v2ray";
}

EngineProcess::EngineProcess() {
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

EngineProcess::~EngineProcess() {
    terminate();
    closeIfOpen(exited_);
    closeIfOpen(wakeRead_);
    closeIfOpen(wakeWrite_);
}

bool EngineProcess::spawn(const std::filesystem::path& executable, int configuration) {
    spawnError_ = 0;
    if (pid_ > 0 || wakeRead_ < 0 || configuration < 0) return false;
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return false;
    // Closed by a successful exec; a failed one writes its errno here first.
    int execFailure[2];
    if (::pipe2(execFailure, O_CLOEXEC) != 0) {
        ::close(output[0]);
        ::close(output[1]);
        return false;
    }
    std::string program = executable.string();
    std::string flag = "-config";
    // The engine opens the descriptor it was handed, never a path that could have been swapped since.
    std::string file = "/dev/fd/" + std::to_string(configurationDescriptor);
    char* argv[] = {program.data(), flag.data(), file.data(), nullptr};
    char* envp[] = {nullptr};
    const pid_t parent = ::getpid();

    // Only async-signal-safe calls between fork and exec: other threads may hold locks.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent is gone already
        // Out of the way of the numbers given below.
        const int config = ::fcntl(configuration, F_DUPFD, configurationDescriptor + 1);
        const int failure = ::fcntl(execFailure[1], F_DUPFD, configurationDescriptor + 1);
        int null = ::open("/dev/null", O_RDONLY);
        if (config < 0 || failure < 0 || null < 0 || ::dup2(null, STDIN_FILENO) < 0 ||
            ::dup2(output[1], STDOUT_FILENO) < 0 || ::dup2(output[1], STDERR_FILENO) < 0 ||
            ::dup2(failure, execFailureDescriptor) < 0 || ::dup2(config, configurationDescriptor) < 0)
            ::_exit(127);
        // Nothing else of Kestrin's (its firewall socket above all) reaches the engine.
        ::close_range(configurationDescriptor + 1, ~0U, 0);
        ::fcntl(execFailureDescriptor, F_SETFD, FD_CLOEXEC);
        ::execve(program.c_str(), argv, envp);
        const int error = errno;
        [[maybe_unused]] auto ignored = ::write(execFailureDescriptor, &error, sizeof(error));
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(execFailure[1]);
    if (pid < 0) {
        ::close(output[0]);
        ::close(execFailure[0]);
        return false;
    }
    // Returns once the exec happened (end of file) or failed (its errno).
    int error = 0;
    ssize_t count;
    while ((count = ::read(execFailure[0], &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    ::close(execFailure[0]);
    if (count == sizeof(error)) {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        ::close(output[0]);
        spawnError_ = error;
        return false;
    }
    pid_ = pid;
    // Its exit becomes readable on this descriptor, so ending it waits on the event.
    exited_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    output_ = output[0];
    return true;
}

bool EngineProcess::readAvailable(const std::function<void(const std::string&)>& onLine) {
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof(buffer));
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) {
        if (!pending_.empty()) onLine(pending_);
        pending_.clear();
        closeIfOpen(output_);
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
        onLine(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return true;
}

bool EngineProcess::waitForLine(const std::string& marker, std::chrono::steady_clock::time_point deadline,
                                const std::function<void(const std::string&)>& onLine) {
    return waitForLine([&](const std::string& line) { return line.find(marker) != std::string::npos; }, deadline, onLine);
}

bool EngineProcess::waitForLine(const std::function<bool(const std::string&)>& matches,
                                std::chrono::steady_clock::time_point deadline,
                                const std::function<void(const std::string&)>& onLine) {
    bool seen = false;
    auto watch = [&](const std::string& line) {
        if (!seen && matches(line)) seen = true;
        onLine(line);
    };
    while (!seen && output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{output_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
        if (fds[1].revents & POLLIN) return false;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !readAvailable(watch)) break;
    }
    return seen;
}

void EngineProcess::follow(const std::function<void(const std::string&)>& onLine) {
    while (output_ >= 0) {
        pollfd fds[2] = {{output_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents & POLLIN) return;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) && !readAvailable(onLine)) return;
    }
}

void EngineProcess::wake() {
    if (wakeWrite_ < 0) return;
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
}

std::optional<int> EngineProcess::reapIfEnded() {
    if (pid_ <= 0) return std::nullopt;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return std::nullopt;
    pid_ = -1;
    closeIfOpen(output_);
    closeIfOpen(exited_);
    return status;
}

std::optional<int> EngineProcess::terminate() {
    if (pid_ <= 0) return std::nullopt;
    if (auto ended = reapIfEnded()) return ended;
    ::kill(pid_, SIGTERM);
    pollfd exit{exited_, POLLIN, 0};
    const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(exitGrace).count();
    if (exited_ < 0 || ::poll(&exit, 1, static_cast<int>(grace)) != 1) ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    closeIfOpen(output_);
    closeIfOpen(exited_);
    return status;
}
