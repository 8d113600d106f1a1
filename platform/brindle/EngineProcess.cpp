/*
 * Runs the engine through a forked watcher and talks to it over three channels. A pipe carries the
 * engine's output, a pipe reports an exec failure, and a seqpacket socket carries first the
 * engine's pid with a pidfd, later its wait status. Until spawn succeeds, the waits return at once
 * and terminate returns none. The wait loops also poll a wake pipe that another thread may write
 * to. terminate closes the write side of the socket, gathers the status in collect and resets the
 * fields so that a later spawn can run.
 */
#include "brindle/EngineProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "brindle/EngineWatcher.h"
#include "foundation/FileDescriptor.h"

namespace {

// The configuration as the engine finds it: the descriptor it was handed,
// never a path that could have been swapped since.
const std::string configurationArgument = "/dev/fd/" + std::to_string(EngineWatcher::configuration);

void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    // Setting -1 makes a second call harmless, as when terminate and then the destructor both
    // close output_.
    fd = -1;
}

// The watcher's first word: the engine's pid and a pidfd on it; none when it
// could not start one.
std::optional<std::pair<pid_t, int>> receiveEngine(int socket) {
    EngineWatcher::EngineMessage message;
    ssize_t count;
    while ((count = ::recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    const cmsghdr* rights = message.rights();
    // Anything but a message of exactly the pid's size with a descriptor attached counts as no
    // engine, including the watcher closing the socket, which reads 0.
    if (count != sizeof(message.engine) || !rights || rights->cmsg_type != SCM_RIGHTS) return std::nullopt;
    int handle = -1;
    // Copied out with memcpy, since the control data is not guaranteed to be aligned for an int.
    std::memcpy(&handle, CMSG_DATA(rights), sizeof(int));
    return std::pair{message.engine, handle};
}
}  // namespace

std::filesystem::path EngineProcess::locate() {
    // An empty CORVEL_V2RAY is treated as unset, and empty PATH entries are skipped below.
    if (const char* configured = std::getenv("CORVEL_V2RAY"); configured && *configured) return configured;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream folders(path);
        for (std::string folder; std::getline(folders, folder, ':');) {
            if (folder.empty()) continue;
            auto candidate = std::filesystem::path(folder) / "v2ray";
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
    }
    // Returned even when it does not exist; the exec then fails and spawn reports ENOENT through
    // spawnError.
    return "/usr/bin/v2ray";
}

EngineProcess::EngineProcess() {
    int wake[2];
    // Non-blocking, so wake() never blocks on a full pipe. If this fails, wakeRead_ stays -1 and
    // spawn refuses to start.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    }
}

EngineProcess::~EngineProcess() {
    terminate();
    // Closed only after terminate, which may still need the pidfd to SIGKILL the engine.
    if (const int handle = handle_.exchange(-1); handle >= 0) ::close(handle);
    closeIfOpen(wakeRead_);
    closeIfOpen(wakeWrite_);
}

std::vector<std::string> EngineProcess::commandLine(const std::filesystem::path& executable) {
    return {executable.string(), "-config", configurationArgument};
}

bool EngineProcess::spawn(const std::filesystem::path& executable, int configuration) {
    spawnError_ = 0;
    // One engine at a time: a watcher still recorded must be ended by terminate first.
    if (watcher_ > 0 || wakeRead_ < 0 || configuration < 0) return false;
    int output[2];
    int execFailure[2];
    int socket[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return false;
    FileDescriptor outputRead(output[0]), outputWrite(output[1]);
    if (::pipe2(execFailure, O_CLOEXEC) != 0) return false;
    FileDescriptor failureRead(execFailure[0]), failureWrite(execFailure[1]);
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socket) != 0) return false;
    FileDescriptor ours(socket[0]), theirs(socket[1]);
    auto arguments = commandLine(executable);
    // argv is built before fork, since the child may call only async-signal-safe functions and so
    // cannot allocate.
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), nullptr};

    // Only async-signal-safe calls in the child: other threads may hold locks.
    const pid_t watcher = ::fork();
    if (watcher == 0) {
        // Its descriptors at their numbers (moved out of the way first), and
        // nothing else of Kestrin's: its firewall socket above all, and any
        // other engine's socket, whose end would then never close.
        const int kept[] = {failureWrite.get(), configuration, outputWrite.get(), theirs.get()};
        int moved[4];
        for (int i = 0; i < 4; ++i)
            if ((moved[i] = ::fcntl(kept[i], F_DUPFD, EngineWatcher::socket + 1)) < 0) ::_exit(127);
        // The four land at consecutive numbers from EngineWatcher::execFailure in the order of
        // kept, so the configuration descriptor sits one above it.
        for (int i = 0; i < 4; ++i)
            if (::dup2(moved[i], EngineWatcher::execFailure + i) < 0) ::_exit(127);
        ::close_range(EngineWatcher::socket + 1, ~0U, 0);
        const int null = ::open("/dev/null", O_RDWR);
        for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            if (null < 0 || ::dup2(null, standard) < 0) ::_exit(127);
        if (null > STDERR_FILENO) ::close(null);
        EngineWatcher::run(argv[0], argv);
    }
    // The parent drops its copies of the child's ends. Without that, the output pipe and the
    // exec-failure pipe would never reach end of file, and the read below would block even after a
    // successful exec.
    theirs.reset();
    outputWrite.reset();
    failureWrite.reset();
    if (watcher < 0) return false;
    const auto reap = [watcher] {
        while (::waitpid(watcher, nullptr, 0) < 0 && errno == EINTR) {
        }
    };
    const auto engine = receiveEngine(ours.get());
    if (!engine) {
        reap();
        return false;
    }
    FileDescriptor handle(engine->second);
    // Returns once the exec happened (end of file) or failed (its errno).
    int error = 0;
    ssize_t count;
    // A read of a whole int means the watcher reported exec's errno; anything else, end of file
    // included, goes on as a start.
    while ((count = ::read(failureRead.get(), &error, sizeof(error))) < 0 && errno == EINTR) {
    }
    if (count == sizeof(error)) {
        reap();
        spawnError_ = error;
        return false;
    }
    watcher_ = watcher;
    pid_ = engine->first;
    socket_ = ours.release();
    // A pidfd from an earlier spawn stays open until this point, when the new one replaces it.
    if (const int earlier = handle_.exchange(handle.release()); earlier >= 0) ::close(earlier);
    output_ = outputRead.release();
    return true;
}

bool EngineProcess::readAvailable(const std::function<void(const std::string&)>& onLine) {
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof(buffer));
    // An interrupted read reports more to come, so the caller polls again.
    if (count < 0 && errno == EINTR) return true;
    if (count <= 0) {
        // At end of output, a last line without a newline is still delivered.
        if (!pending_.empty()) onLine(pending_);
        pending_.clear();
        closeIfOpen(output_);
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(count));
    // Only complete lines are handed on: with pending "ab\ncd", onLine gets "ab" and "cd" waits
    // for its newline.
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
        // Lines after the match in the same read are still handed to onLine; the loop just stops
        // reading more.
        if (!seen && matches(line)) seen = true;
        onLine(line);
    };
    while (!seen && output_ >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) return false;
        pollfd fds[2] = {{output_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        // revents start at zero, so an interrupted poll falls through and the loop tries again
        // with the time left.
        if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) return false;
        // The wake byte is never drained, so once wake() has been called every later wait returns
        // here at once.
        if (fds[1].revents & POLLIN) return false;
        // At end of output the loop ends with whatever seen holds, so a match in the final
        // unterminated line still counts.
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
    // A failed write is ignored: a full pipe already holds a byte, which is all the waits look
    // for.
    [[maybe_unused]] auto ignored = ::write(wakeWrite_, &byte, 1);
}

void EngineProcess::interrupt() {
    wake();
    // handle_ is read once into a local. Signalling by pidfd cannot reach another process that has
    // since reused the engine's pid.
    if (const int handle = handle_; handle >= 0) ::syscall(SYS_pidfd_send_signal, handle, SIGTERM, nullptr, 0);
}

std::optional<int> EngineProcess::collect() {
    int status = 0;
    ssize_t count;
    pollfd told{socket_, POLLIN, 0};
    // The watcher gives the engine its grace; this bounds a watcher gone wrong.
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(EngineWatcher::exitGrace * 2).count();
    if (::poll(&told, 1, static_cast<int>(bound)) == 1) {
        while ((count = ::recv(socket_, &status, sizeof(status), 0)) < 0 && errno == EINTR) {
        }
    } else {
        // A timeout or poll error is treated like a watcher that said nothing.
        count = -1;
    }
    // The watcher gone without a word (killed on its own): the engine goes by its handle.
    if (count != sizeof(status)) {
        if (const int handle = handle_; handle >= 0) ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
        ::kill(watcher_, SIGKILL);
    }
    int watcherStatus = 0;
    while (::waitpid(watcher_, &watcherStatus, 0) < 0 && errno == EINTR) {
    }
    // The engine's status when the watcher sent it, otherwise the watcher's own wait status.
    return count == sizeof(status) ? status : watcherStatus;
}

std::optional<int> EngineProcess::terminate() {
    if (watcher_ <= 0) return std::nullopt;
    // What Kestrin's end would do: the watcher ends the engine, if it still runs, and says how it ended.
    ::shutdown(socket_, SHUT_WR);
    const auto status = collect();
    watcher_ = -1;
    pid_ = -1;
    closeIfOpen(socket_);
    closeIfOpen(output_);
    return status;
}
