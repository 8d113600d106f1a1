/*
 * Retries a check until a deadline, woken early by inotify creations or moves in a folder and
 * otherwise by a 20 ms poll timeout.
 */
#include "support/RetryOnChanges.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>

bool retryOnChanges(const std::filesystem::path& folder, double seconds, const std::function<bool()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    const int changes = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (changes >= 0) ::inotify_add_watch(changes, folder.c_str(), IN_CREATE | IN_MOVED_TO);
    bool done = false;
    while (!(done = attempt()) && std::chrono::steady_clock::now() < deadline) {
        pollfd changed{changes, POLLIN, 0};
        ::poll(&changed, changes >= 0 ? 1 : 0, 20);
        char events[4096];
        // Drains the queued events without blocking, so the next poll waits for new ones; without
        // inotify, poll gets no descriptor and only sleeps.
        while (changes >= 0 && ::read(changes, events, sizeof events) > 0) {
        }
    }
    if (changes >= 0) ::close(changes);
    return done;
}
