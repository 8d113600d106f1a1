/*
 * Runs a program as a child through Subprocess::spawn, with this process's environ and its streams
 * pointed at files, then polls waitpid without blocking until the child ends or a deadline passes.
 * Once the child is reaped its status is cached, so later calls and signal treat it as gone. The
 * destructor ends a child still running with SIGTERM and, if that fails, SIGKILL, waiting up to 30
 * seconds after each.
 */
#include "support/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "foundation/Subprocess.h"

extern char** environ;

namespace {
std::vector<std::string> argvOf(const std::filesystem::path& executable, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{executable.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}
}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& executable, const std::filesystem::path& output,
                           const std::vector<std::string>& arguments)
    : ChildProcess(argvOf(executable, arguments), output) {}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::filesystem::path& output,
                           const std::filesystem::path& input) {
    // Opened here, as the test, whoever the program then runs as.
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // O_CLOEXEC keeps these descriptors out of programs this process starts by other means.
    const int in = input.empty() ? -1 : ::open(input.c_str(), O_RDONLY | O_CLOEXEC);
    // Nothing is spawned, and pid_ stays -1, when argv is empty or a file could not be opened. in
    // stays -1 when no input is given.
    if (!argv.empty() && out >= 0 && (input.empty() || in >= 0))
        pid_ = Subprocess::spawn(argv.front(), argv, environ, in, out);
    // These are closed whether or not the spawn happened.
    for (int fd : {in, out})
        if (fd >= 0) ::close(fd);
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !status_) {
        signal(SIGTERM);
        if (!exitStatus(30)) {
            signal(SIGKILL);
            exitStatus(30);
        }
    }
}

void ChildProcess::signal(int number) const {
    if (pid_ > 0 && !status_) ::kill(pid_, number);
}

std::optional<int> ChildProcess::exitStatus(double realSeconds) {
    if (status_ || pid_ <= 0) return status_;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realSeconds);
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            // Any end other than a normal exit, such as a signal, is stored as -1.
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            return status_;
        }
        // A waitpid error returns none without caching a status, as a timeout does.
        if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        ::poll(nullptr, 0, 10);  // the child is working; look again shortly
    }
}
