/*
 * Tries one TCP connect from inside a named network namespace and returns its errno, or 0 when the
 * connection succeeds. refused() sorts those errors into the ones that mean the connection was
 * turned away.
 */
#include "netns/ConnectProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "netns/NamespaceScope.h"

int ConnectProbe::attempt(const std::string& netns, const std::string& address, int port, double seconds) {
    // Stays EINVAL when the namespace cannot be entered or the address is neither IPv4 nor IPv6
    // text.
    int result = EINVAL;
    // The work runs on a thread of its own, joined before returning, so the namespace is entered
    // only there.
    std::thread thread([&] {
        NamespaceScope scope(netns);
        if (!scope.entered()) return;
        sockaddr_storage to{};
        socklen_t size = 0;
        auto* four = reinterpret_cast<sockaddr_in*>(&to);
        auto* six = reinterpret_cast<sockaddr_in6*>(&to);
        if (::inet_pton(AF_INET, address.c_str(), &four->sin_addr) == 1) {
            four->sin_family = AF_INET;
            four->sin_port = htons(static_cast<uint16_t>(port));
            size = sizeof *four;
        } else if (::inet_pton(AF_INET6, address.c_str(), &six->sin6_addr) == 1) {
            six->sin6_family = AF_INET6;
            six->sin6_port = htons(static_cast<uint16_t>(port));
            size = sizeof *six;
        } else {
            return;
        }
        // Non-blocking, so the connect can be bounded by seconds instead of the system's own
        // timeout.
        const int fd = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            result = errno;
            return;
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), size) == 0) {
            result = 0;
        } else if (errno != EINPROGRESS) {
            result = errno;
        } else {
            // The connect's own end, under the bound: the socket turns writable with its outcome.
            pollfd done{fd, POLLOUT, 0};
            int ready;
            // A poll that a signal interrupts is retried with the full timeout again; for example,
            // 1.5 seconds gives 1500 ms.
            do ready = ::poll(&done, 1, static_cast<int>(seconds * 1000));
            while (ready < 0 && errno == EINTR);
            socklen_t length = sizeof result;
            // Once the socket is ready, SO_ERROR holds the connect's outcome, 0 when connected.
            if (ready == 1)
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &length);
            else
                result = ETIMEDOUT;
        }
        ::close(fd);
    });
    thread.join();
    return result;
}

bool ConnectProbe::refused(int error) {
    // Counts an active refusal, an unreachable host or network, and permission errors; a timeout
    // (ETIMEDOUT) or EINVAL does not count as refused.
    return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH || error == EACCES || error == EPERM;
}
