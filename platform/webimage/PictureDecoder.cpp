/*
 * Runs the picture process once per decode under one deadline fixed when decode starts. A socket
 * pair carries the bytes in and "<width> <height>\n" plus a PNG out. spawn starts the program with
 * one socket end as both stdin and stdout. exchange pumps bytes both ways until the process closes
 * its side, Process::succeeded waits for a clean exit, and parse checks the header and the PNG's
 * declared sides. Process's destructor kills and reaps a child not yet reaped, so an early return
 * leaves no process running.
 */
#include "webimage/PictureDecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "foundation/FileDescriptor.h"

extern char** environ;

namespace {
using Steady = std::chrono::steady_clock;

// A PNG of the largest box the process draws is far below this.
constexpr std::size_t maximumOutput = 80 * 1024 * 1024;

// Reading /proc/self/exe finds the running binary on Linux; when that fails the bare name is used,
// which posix_spawn takes relative to the working directory rather than searching PATH.
std::filesystem::path besideExecutable(const char* name) {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path(name) : executable.parent_path() / name;
}

int millisecondsLeft(Steady::time_point deadline) {
    // Rounding up means 0.3 ms left becomes 1 ms rather than 0, so poll still waits; 0 is returned
    // only once the deadline has passed.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// The picture process, killed and reaped however the exchange ends.
class Process {
public:
    // The pidfd becomes readable when the child exits, which lets poll wait for the exit with a
    // timeout, something waitpid alone cannot do.
    explicit Process(pid_t pid) : pid_(pid), exit_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~Process() {
        if (!reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Whether it ended by itself with status 0 before the deadline.
    bool succeeded(Steady::time_point deadline) {
        pollfd ended{exit_.get(), POLLIN, 0};
        if (exit_ && ::poll(&ended, 1, millisecondsLeft(deadline)) != 1) return false;
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_) return false;
        reaped_ = true;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_;
    FileDescriptor exit_;
    bool reaped_ = false;
};

std::optional<pid_t> spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments, int channel) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The same socket end serves as both stdin and stdout, so the process reads the picture and
    // writes its answer over one connection.
    posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
    // What the drawing libraries say about a bad picture is of no use to anyone.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // A process that reads hostile pictures holds nothing else of the app's.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    // SIGPIPE goes back to its default action and no signals are blocked in the child, whatever
    // the calling thread had set.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    std::string name = program.string();
    argv.push_back(name.data());
    std::vector<std::string> copies = arguments;
    for (auto& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failed = ::posix_spawn(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) return std::nullopt;
    return pid;
}

// Hands bytes over and reads what comes back until the process closes its
// side; false when the deadline passes first or it says too much.
bool exchange(int channel, std::string_view bytes, std::string& output, Steady::time_point deadline) {
    bool writing = true;
    char buffer[65536];
    for (;;) {
        const int left = millisecondsLeft(deadline);
        if (left == 0) return false;
        // POLLOUT is asked for only while writing, so once input is done the loop waits for output
        // alone.
        pollfd ready{channel, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, left) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (writing && (ready.revents & (POLLOUT | POLLERR | POLLHUP))) {
            // MSG_NOSIGNAL turns a write to a closed peer into EPIPE rather than a SIGPIPE that
            // would end the app.
            const ssize_t sent = ::send(channel, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            // A process that refused the picture early stops reading: what it says next counts.
            if (sent < 0 && errno != EAGAIN && errno != EINTR) writing = false;
            if (sent > 0) bytes.remove_prefix(static_cast<std::size_t>(sent));
            // Shutting down the write side gives the process end-of-file on its stdin, which tells
            // it the picture is complete.
            if (bytes.empty()) {
                ::shutdown(channel, SHUT_WR);
                writing = false;
            }
        }
        if (ready.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t got = ::read(channel, buffer, sizeof buffer);
            if (got == 0) return true;
            if (got < 0 && errno != EAGAIN && errno != EINTR) return false;
            if (got > 0) output.append(buffer, static_cast<std::size_t>(got));
            if (output.size() > maximumOutput) return false;
        }
    }
}

// "<width> <height>\n" and a PNG within the process's limits, else none.
std::optional<PictureDecoder::Picture> parse(const std::string& output) {
    const auto newline = output.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    PictureDecoder::Picture picture;
    // Example: "300 150\n" gives width 300 and height 150; "0 150" or a line without two numbers
    // is refused, and the next check also refuses NaN.
    if (std::sscanf(output.substr(0, newline).c_str(), "%lf %lf", &picture.size.width, &picture.size.height) != 2) return std::nullopt;
    if (!(picture.size.width > 0) || !(picture.size.height > 0)) return std::nullopt;
    picture.png = output.substr(newline + 1);
    static const std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    // 24 bytes cover the signature, the IHDR chunk's length and type, and the width and height
    // that follow them.
    if (picture.png.size() < 24 || std::string_view(picture.png).substr(0, 8) != signature) return std::nullopt;
    const auto side = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(picture.png[at + i]);
        return value;
    };
    constexpr auto most = std::uint32_t(PictureDecoder::maximumSide);
    // Width sits at bytes 16 to 19 and height at 20 to 23, big-endian; a PNG declaring 5000 by 100
    // is refused because 5000 exceeds maximumSide.
    if (side(16) == 0 || side(16) > most || side(20) == 0 || side(20) > most) return std::nullopt;
    return picture;
}
}  // namespace

PictureDecoder::PictureDecoder(std::filesystem::path program, double deadlineSeconds)
    : program_(program.empty() ? besideExecutable(programName) : std::move(program)), deadline_(deadlineSeconds) {}

std::optional<PictureDecoder::Picture> PictureDecoder::decode(const std::string& bytes, int boxWidth, int boxHeight, bool cover) const {
    // One deadline covers the whole exchange and the wait for exit, so the default 2.0 seconds
    // bound the call rather than each step.
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(deadline_));
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::nullopt;
    FileDescriptor ours(ends[0]), theirs(ends[1]);
    const auto pid = spawn(program_, {std::to_string(boxWidth), std::to_string(boxHeight), cover ? "cover" : "fit"}, theirs.get());
    // Our copy of the child's end is closed at once, so when the child closes its own, the read
    // side sees end-of-file.
    theirs.reset();
    if (!pid) return std::nullopt;
    Process process(*pid);
    ::fcntl(ours.get(), F_SETFL, ::fcntl(ours.get(), F_GETFL) | O_NONBLOCK);
    std::string output;
    // Output is parsed only after a clean exit, so a process that wrote something and then failed
    // yields nothing.
    if (!exchange(ours.get(), bytes, output, deadline) || !process.succeeded(deadline)) return std::nullopt;
    return parse(output);
}
