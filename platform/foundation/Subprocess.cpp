/*
 * Starts and watches system programs. systemProgram looks a bare name up in fixed system folders;
 * spawn starts it with chosen standard streams and a clean signal state. run ties them together:
 * it feeds the input, collects output and error combined under a deadline, then reaps the child.
 * startTime and commandLine read /proc for a given process.
 */
#include "foundation/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sstream>

namespace {
void closeIfOpen(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A file of /proc/<pid>, read with plain reads: a process that ends while it
// is read fails the read (ESRCH), which here is only an empty or short text.
std::string procFile(pid_t pid, const char* name) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char chunk[4096];
    // Reads to end of file; an interrupted read is retried, and any other error ends with what was
    // read so far.
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return text;
}
}  // namespace

std::string Subprocess::systemProgram(const std::string& name) {
    // An empty name, or one holding a slash, is refused, so only the folders below are searched,
    // in this order.
    if (name.empty() || name.find('/') != std::string::npos) return {};
    for (const char* folder : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        std::string path = folder + name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return {};
}

pid_t Subprocess::spawn(const std::string& program, const std::vector<std::string>& argv, char* const environment[],
                        int in, int out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without a descriptor, standard input is /dev/null, so the program never reads this process's
    // input.
    if (in >= 0)
        posix_spawn_file_actions_adddup2(&actions, in, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output and error share one descriptor, so the caller reads both mixed in one stream; without
    // one, both go to /dev/null.
    if (out >= 0) {
        posix_spawn_file_actions_adddup2(&actions, out, 1);
        posix_spawn_file_actions_adddup2(&actions, out, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    // Nothing else of ours (the service's connections above all) reaches the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    // The child starts with no signal blocked and every signal at its default action, whatever
    // this process blocks or ignores.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn takes mutable, null-terminated char pointers, so argv is copied and pointers
    // into the copy are passed.
    std::vector<std::string> words = argv;
    std::vector<char*> arguments;
    for (auto& word : words) arguments.push_back(word.data());
    arguments.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environment) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

std::string Subprocess::startTime(pid_t pid) {
    const std::string stat = procFile(pid, "stat");
    // The name in parentheses may itself hold spaces or ')', so fields are read from after the
    // last ')'; close + 2 skips it and the space that follows.
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return {};
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    // Fields after the name start at the third; the start time is the 22nd.
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22) return field;
    return {};
}

std::vector<std::string> Subprocess::commandLine(pid_t pid) {
    std::vector<std::string> arguments;
    // cmdline separates arguments with NUL; a process gone or unreadable yields an empty list.
    std::istringstream words(procFile(pid, "cmdline"));
    for (std::string word; std::getline(words, word, '\0');) arguments.push_back(word);
    return arguments;
}

Subprocess::Result Subprocess::run(const std::vector<std::string>& argv, const std::string& input, double seconds) {
    Result result;
    // An empty argv returns the default result, with nothing started.
    if (argv.empty()) return result;
    const std::string program = systemProgram(argv.front());
    if (program.empty()) {
        // A name not found in the system folders is never started, and the output explains why.
        result.output = argv.front() + ": not installed";
        return result;
    }
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) return result;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        closeIfOpen(in[0]);
        closeIfOpen(in[1]);
        return result;
    }

    // The child gets only this fixed PATH and the C locale, so its output does not vary with the
    // caller's environment.
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string locale = "LC_ALL=C";
    char* environment[] = {path.data(), locale.data(), nullptr};
    const pid_t pid = spawn(program, argv, environment, in[0], out[1]);
    const bool spawned = pid > 0;
    // The parent's copies of the child's ends are closed, so the output pipe reports end of file
    // once the child's side closes.
    closeIfOpen(in[0]);
    closeIfOpen(out[1]);
    if (!spawned) {
        closeIfOpen(in[1]);
        closeIfOpen(out[0]);
        result.output = argv.front() + ": could not be started";
        return result;
    }
    result.started = true;

    // Feed the input and read the output together, so neither side can fill its pipe and stall.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    // Empty input is closed at once, so the program sees end of file straight away.
    if (input.empty()) closeIfOpen(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    bool killed = false;
    while (out[0] >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Past the deadline the child is killed and reading stops; the reap loop then waits
        // without WNOHANG.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
        // Input is polled only while its pipe is open, and the timeout is the milliseconds left
        // before the deadline.
        const int ready = ::poll(fds, in[1] >= 0 ? 2 : 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        if (in[1] >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t sent = ::write(in[1], input.data() + written, input.size() - written);
            if (sent > 0) written += static_cast<size_t>(sent);
            // A write error other than EAGAIN or EINTR abandons the rest of the input; partial
            // writes advance written.
            if (sent < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
            if (written >= input.size()) closeIfOpen(in[1]);
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            const ssize_t got = ::read(out[0], buffer, sizeof buffer);
            if (got > 0) {
                result.output.append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                closeIfOpen(out[0]);
            }
        }
    }
    closeIfOpen(in[1]);
    closeIfOpen(out[0]);
    // A program that closed its output may still be at work: it gets the rest of its time.
    int status = 0;
    for (;;) {
        // Unkilled, the reap polls every 5 ms until the deadline, then kills and waits.
        const pid_t done = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
        } else if (done == 0) {
            ::poll(nullptr, 0, 5);
        }
    }
    // A killed program, or one ended by a signal, reports -1; otherwise its exit code is reported.
    result.exitStatus = !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void Subprocess::resetSignals() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // Every signal goes back to its default handler, and the mask is emptied; sigaction fails for
    // SIGKILL and SIGSTOP, and that failure is ignored.
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
}
