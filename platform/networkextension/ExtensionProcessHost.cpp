/*
 * Launches a separate provider executable and talks to it over a Unix socket whose path goes into
 * the child's environment. start creates the listening socket and spawns the process. On a
 * background thread, follow waits for the child to connect, sends one "start" line with the
 * protocol and options as JSON, and reports "connected" lines. stop and the call-back timer only
 * set a flag and wake that thread. follow checks stopRequested_ and callBackTimedOut_ after each
 * poll, sends "stop" once, reaps the child and reports exactly one stopped event.
 */
#include "networkextension/ExtensionProcessHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "networkextension/NEProviderChannel.h"

// The app's own environment, copied into the child's in start.
extern char** environ;

namespace {
using SteadyTime = std::chrono::steady_clock;

// How long a process asked to stop may take to leave before it is killed. Real
// time: it bounds a wait on a real process, and nothing waits on it but reaping.
constexpr auto exitGrace = std::chrono::seconds(5);

NEVPNError providerError(std::string text) { return NEVPNError{NEVPNError::Code::providerFailed, std::move(text)}; }

// Gives the socket a name such as "ne-3f09a1c2.sock", so two hosts in the same app group do not
// bind the same path.
std::string randomSuffix() {
    static const char digits[] = "0123456789abcdef";
    std::random_device random;
    std::string text;
    for (int i = 0; i < 8; ++i) text += digits[random() % 16];
    return text;
}

}  // namespace

ExtensionProcessHost::ExtensionProcessHost(std::filesystem::path executable) : executable_(std::move(executable)) {}

// The thread, which goes first, finds the stop asked for.
ExtensionProcessHost::~ExtensionProcessHost() { stopRequested_ = true; }

// The lookup order is an environment variable, then a file beside the running executable, then the
// build directory when defined. The variable's name is the prefix plus the executable name in
// upper case, so "tunnel" is read from the prefix followed by "TUNNEL". A bare name is not
// searched on PATH, because posix_spawn takes the path as given.
std::filesystem::path ExtensionProcessHost::locate(const std::string& executableName) {
    std::string variable = "CORVEL_";
    for (char c : executableName) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* fromEnvironment = std::getenv(variable.c_str()); fromEnvironment && *fromEnvironment)
        return fromEnvironment;
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        auto beside = self.parent_path() / executableName;
        if (std::filesystem::exists(beside, error)) return beside;
    }
#ifdef CORVEL_EXTENSIONS_BUILD_DIR
    return std::filesystem::path(CORVEL_EXTENSIONS_BUILD_DIR) / executableName;
#else
    return executableName;
#endif
}

void ExtensionProcessHost::start(const NETunnelProviderProtocol& protocol, const PropertyDictionary& options,
                                 Events events) {
    const auto folder = Paths::appGroup();
    const auto socketPath = (folder / ("ne-" + randomSuffix() + ".sock")).string();

    // Bound through the data root's walk: an app group replaced by a link gets no socket.
    const int listener = DataFile::listenOn(socketPath).release();
    if (listener < 0) {
        events.stopped(providerError("The tunnel provider's socket could not be opened."));
        return;
    }

    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        std::string text = *entry;
        // Inherited values of these two variables are dropped, so the child sees only the ones
        // added below.
        if (text.rfind("CORVEL_TUNNEL_SOCKET=", 0) == 0 || text.rfind("CORVEL_HOME=", 0) == 0) continue;
        environment.push_back(std::move(text));
    }
    environment.push_back("CORVEL_TUNNEL_SOCKET=" + socketPath);
    // The extension shares the app's data root, as it shares the app group on the phone.
    environment.push_back("CORVEL_HOME=" + Paths::dataRoot().string());
    std::vector<char*> envp;
    for (auto& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = executable_.string();
    char* argv[] = {program.data(), nullptr};

    // The extension keeps the standard descriptors and nothing else of the
    // app's: it runs as long as the tunnel, with the privilege to change the network.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Closes every descriptor from 3 up in the child, including listener: the child reaches the
    // socket by its path, not by an inherited descriptor.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    // posix_spawn returns an error number instead of setting errno, so any non-zero value means
    // the launch failed.
    const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        ::close(listener);
        DataFile::remove(socketPath);
        events.stopped(providerError("The tunnel provider could not be launched."));
        return;
    }
    // Set before the thread starts, because follow reads pid_ first thing.
    pid_ = pid;

    // dump() with no indent gives one line, so the whole start message fits the line protocol.
    nlohmann::json start{{"protocol", protocol.toJSON()}, {"options", PropertyValue(options).toJSON()}};
    thread_.start([this, listener, socketPath, line = "start " + start.dump(), events = std::move(events)] {
        follow(listener, socketPath, line, events);
    });
    // Needs the host to be owned by a shared_ptr. The timer holds only a weak reference, so a host
    // released before callBackTimeout is not kept alive.
    std::weak_ptr<ExtensionProcessHost> weak = shared_from_this();
    DispatchQueue::global().asyncAfter(callBackTimeout, [weak] {
        if (auto self = weak.lock()) {
            self->callBackTimedOut_ = true;
            self->thread_.wake();
        }
    });
}

void ExtensionProcessHost::stop() {
    stopRequested_ = true;
    thread_.wake();
}

void ExtensionProcessHost::follow(int listener, std::string socketPath, std::string startLine, Events events) {
    const pid_t pid = pid_;
    std::optional<std::string> fatal;
    bool stopSent = false;
    auto exitDeadline = SteadyTime::time_point::max();

    // Wait for the extension to call in.
    int connection = -1;
    // The 100 ms poll bounds how long a child that exited without connecting goes unnoticed.
    while (connection < 0 && !stopRequested_ && !callBackTimedOut_) {
        pollfd fds[2] = {{listener, POLLIN, 0}, {thread_.wakeDescriptor(), POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        int status = 0;
        if (connection < 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
            ::close(listener);
            DataFile::remove(socketPath);
            pid_ = -1;
            events.stopped(providerError("The tunnel provider exited before it started."));
            return;
        }
    }
    ::close(listener);
    DataFile::remove(socketPath);

    if (connection >= 0) {
        NEProviderChannel channel(connection);
        bool open = channel.sendLine(startLine);
        while (open) {
            // "stop" is sent only once, and the child then has exitGrace, 5 s from that moment, to
            // close the connection.
            if (stopRequested_ && !stopSent) {
                stopSent = true;
                channel.sendLine("stop");
                exitDeadline = SteadyTime::now() + exitGrace;
            }
            if (SteadyTime::now() >= exitDeadline) break;
            pollfd fds[2] = {{connection, POLLIN, 0}, {thread_.wakeDescriptor(), POLLIN, 0}};
            ::poll(fds, 2, 250);
            // Drained so the next poll does not return at once on the same wake.
            if (fds[1].revents & POLLIN) thread_.drain();
            // POLLHUP and POLLERR are read too, so fill can report the closed connection and end
            // the loop after the last lines are handled.
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                open = channel.fill();
                while (auto line = channel.nextLine()) {
                    if (*line == "connected") {
                        events.connected();
                    } else if (line->rfind("fatal ", 0) == 0) {
                        // A later fatal line replaces an earlier one; the last reason received is
                        // reported.
                        fatal = line->substr(6);
                    }
                }
            }
        }
    } else {
        ::kill(pid, SIGTERM);
    }

    const int status = NEHostThread::reap(pid, SteadyTime::now() + exitGrace);
    pid_ = -1;
    // The first match wins. A fatal line beats everything else, so a child that sent "fatal x" and
    // then exited 0 after a stop still reports "x". A child that was stopped on request and exited
    // with status 1 reports no error.
    if (fatal) {
        events.stopped(providerError(*fatal));
    } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) {
        events.stopped(providerError("The tunnel provider did not stop in time."));
    } else if (connection < 0 && !stopRequested_) {
        events.stopped(providerError("The tunnel provider did not answer."));
    } else if (!stopRequested_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        events.stopped(providerError("The tunnel provider ended unexpectedly."));
    } else {
        events.stopped(std::nullopt);
    }
}
