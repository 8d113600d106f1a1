/*
 * Starts Xvfb as a child process and learns its display number through a pipe, whose write end
 * reaches the child as descriptor 3. The constructor waits up to 20 seconds for a full line and
 * leaves name_ empty when none comes. The destructor terminates and reaps the child whenever a
 * fork succeeded.
 */
#include "desktop/VirtualDisplay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

VirtualDisplay::VirtualDisplay(int width, int height) {
    int ready[2];
    // Without a pipe, pid_ stays -1 and name_ stays empty, so nothing starts and the destructor
    // does nothing.
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = "3";
    pid_ = ::fork();
    if (pid_ == 0) {
        // The server ends with the test however the test ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(ready[1], 3);  // clears close-on-exec on the copy
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(ready[1]);
    // A failed fork leaves pid_ negative, so the destructor sends no signal.
    if (pid_ < 0) {
        ::close(ready[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Reads until a newline arrives. A timeout, a read error or end of file, as when the server
    // exits, ends the wait with no name.
    while (number.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd wait{ready[0], POLLIN, 0};
        if (left <= 0 || ::poll(&wait, 1, int(left)) <= 0) break;
        char chunk[16];
        const ssize_t got = ::read(ready[0], chunk, sizeof chunk);
        if (got <= 0) break;
        number.append(chunk, std::size_t(got));
    }
    ::close(ready[0]);
    // For example, "3\n" gives ":3".
    if (number.find('\n') != std::string::npos) name_ = ":" + number.substr(0, number.find('\n'));
}

VirtualDisplay::~VirtualDisplay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}
