#include "brindle/EngineWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/Subprocess.h"

const char* const EngineWatcher::name = "kestrin-watcher";

EngineWatcher::EngineMessage::EngineMessage() {
    data = {&engine, sizeof(engine)};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
}

namespace {

// The engine's pid, with a pidfd on it as the message's right.
bool sendEngine(pid_t engine, int handle) {
    EngineWatcher::EngineMessage message;
    message.engine = engine;
    cmsghdr* rights = message.rights();
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(rights), &handle, sizeof(int));
    return ::sendmsg(EngineWatcher::socket, &message.header, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(engine));
}

[[noreturn]] void execEngine(const char* program, char* const argv[], pid_t watcher) {
    Subprocess::resetSignals();
    // Where the exec raises no capability (as root) the engine also dies with
    // the watcher, should the watcher itself be killed.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != watcher) ::_exit(127);
    if (::dup2(EngineWatcher::output, STDOUT_FILENO) < 0 || ::dup2(EngineWatcher::output, STDERR_FILENO) < 0)
        ::_exit(127);
    // Neither the output's spare copy nor Kestrin's socket.
    ::close_range(EngineWatcher::output, ~0U, 0);
    ::fcntl(EngineWatcher::execFailure, F_SETFD, FD_CLOEXEC);
    char* environment[] = {nullptr};
    ::execve(program, argv, environment);
    const int error = errno;
    [[maybe_unused]] auto ignored = ::write(EngineWatcher::execFailure, &error, sizeof(error));
    ::_exit(127);
}

// Waits until the engine ends (false) or Kestrin's end of the socket closes or is shut (true).
bool endAsked(int handle) {
    pollfd fds[2] = {{EngineWatcher::socket, POLLIN, 0}, {handle, POLLIN, 0}};
    while (true) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return true;
        }
        if (fds[1].revents) return false;
        if (fds[0].revents) return true;
    }
}
}  // namespace

void EngineWatcher::run(const char* program, char* const argv[]) {
    Subprocess::resetSignals();
    // What a terminal or a kill by name sends Kestrin's group: the watcher
    // ends with Kestrin's socket, never before the engine.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE}) ::sigaction(signal, &ignore, nullptr);
    ::prctl(PR_SET_NAME, name);

    const pid_t watcher = ::getpid();
    const pid_t engine = ::fork();
    if (engine == 0) execEngine(program, argv, watcher);
    ::close(execFailure);
    ::close(configuration);
    ::close(output);
    // Kestrin learns of a failed start from the socket closing without a word.
    if (engine < 0) ::_exit(127);
    const int handle = static_cast<int>(::syscall(SYS_pidfd_open, engine, 0));
    const bool told = handle >= 0 && sendEngine(engine, handle);
    if (!told || endAsked(handle)) {
        ::kill(engine, SIGTERM);
        pollfd exited{handle, POLLIN, 0};
        const auto grace = std::chrono::duration_cast<std::chrono::milliseconds>(exitGrace).count();
        if (handle < 0 || ::poll(&exited, 1, static_cast<int>(grace)) != 1) ::kill(engine, SIGKILL);
    }
    int status = 0;
    while (::waitpid(engine, &status, 0) < 0 && errno == EINTR) {
    }
    [[maybe_unused]] auto ignored = ::send(socket, &status, sizeof(status), MSG_NOSIGNAL);
    ::_exit(0);
}
