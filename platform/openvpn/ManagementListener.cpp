/*
 * Accepts a connection on the management socket and keeps it only when the kernel's peer
 * credentials name the expected openvpn process.
 */
#include "openvpn/ManagementListener.h"

#include <sys/socket.h>

#include "foundation/DataFile.h"

namespace OpenVPN {

ManagementListener::ManagementListener(int folder, const std::string& name) : fd_(DataFile::listenOn(folder, name)) {}

FileDescriptor ManagementListener::accept(pid_t process) {
    FileDescriptor connection(::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ucred peer{};
    socklen_t length = sizeof peer;
    // A failed accept, an unreadable credential or another process id gives an empty descriptor.
    if (!connection || ::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.pid != process)
        return {};
    return connection;
}

}  // namespace OpenVPN
