/*
 * Builds Unix socket addresses from paths, connects to them, reads the peer's user id and writes
 * newline-ended lines. Each helper reports failure as a plain value (nullopt, -1, (uid_t)-1 or
 * false) rather than by throwing.
 */
#include "control/UnixSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace UnixSocket {

std::optional<sockaddr_un> address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    // The copy includes the terminating NUL, so a path as long as sun_path itself is refused.
    if (text.empty() || text.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int connectTo(const std::filesystem::path& path) {
    auto target = address(path);
    if (!target) return -1;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*target), sizeof(sockaddr_un)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

uid_t peerUid(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return static_cast<uid_t>(-1);
    return credentials.uid;
}

bool sendLine(int fd, const std::string& text) {
    std::string line = text + "\n";
    size_t sent = 0;
    while (sent < line.size()) {
        // MSG_NOSIGNAL makes a vanished peer an error return rather than SIGPIPE. Partial sends
        // loop until the whole line is out. A send timeout set on the socket ends the loop with
        // false.
        ssize_t n = ::send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace UnixSocket
