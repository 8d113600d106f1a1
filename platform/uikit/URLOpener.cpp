#include "uikit/URLOpener.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/DispatchQueue.h"
#include "foundation/Subprocess.h"

extern char** environ;

namespace {
// xdg-open as the PATH names it, found before any fork.
std::string findOpener() {
    const char* path = std::getenv("PATH");
    std::string_view folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        std::string folder(folders.substr(0, end));
        folders.remove_prefix(end == std::string_view::npos ? folders.size() : end + 1);
        if (folder.empty()) continue;
        std::string candidate = folder + "/xdg-open";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// The middle process: starts xdg-open and ends with 0 once xdg-open ended
// with 0 or outlived patienceMs, else 1. Ending, it hands xdg-open (and the
// browser) to the system, which reaps them. Only async-signal-safe calls: it
// is a fork of a process with other threads.
[[noreturn]] void runOpener(const char* program, char* const argv[], int patienceMs) {
    ::syscall(SYS_close_range, 3, ~0U, 0);
    const pid_t opener = ::_Fork();
    if (opener == 0) {
        Subprocess::resetSignals();
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        ::execve(program, argv, environ);
        ::_exit(127);
    }
    if (opener < 0) ::_exit(1);
    const int exited = static_cast<int>(::syscall(SYS_pidfd_open, opener, 0));
    if (exited >= 0) {
        pollfd ended{exited, POLLIN, 0};
        while (::poll(&ended, 1, patienceMs) < 0 && errno == EINTR) {
        }
    }
    int status = 0;
    const pid_t done = ::waitpid(opener, &status, exited >= 0 ? WNOHANG : 0);
    if (done != opener) ::_exit(0);  // still at work: the browser is up
    ::_exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
}
}  // namespace

void DesktopURLOpener::open(const URL& url, Handed handed) {
    auto answer = [handed = std::move(handed)](bool taken) {
        if (handed) handed(taken);
    };
    std::string text = url.absoluteString();
    // Never let the address read as an option of the opener.
    if (text.empty() || text[0] == '-') return answer(false);
    const int patienceMs = static_cast<int>(patience_ * 1000);
    DispatchQueue::global().async([text = std::move(text), patienceMs, answer] {
        std::string program = findOpener();
        if (program.empty()) return answer(false);
        std::string name = "xdg-open";
        std::string address = text;
        char* argv[] = {name.data(), address.data(), nullptr};
        const pid_t middle = ::fork();
        if (middle == 0) runOpener(program.c_str(), argv, patienceMs);
        if (middle < 0) return answer(false);
        int status = 0;
        while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
        }
        answer(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    });
}
