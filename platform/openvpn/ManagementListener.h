#pragma once

#include <sys/types.h>

#include <string>

#include "foundation/FileDescriptor.h"

namespace OpenVPN {

// The Unix socket openvpn's management interface connects to (mode 0600, in
// the app group's folder). Any process of the same user may connect to it,
// and whatever is served there is handed the user name and password, so only
// a connection from the openvpn the host started counts: its process id, as
// the kernel gives it for the connection (SO_PEERCRED), must be that child's.
class ManagementListener {
public:
    // Listening at name in folder, the descriptor of a walked folder.
    ManagementListener(int folder, const std::string& name);

    bool isListening() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    // The pending connection when process made it; another's is closed and
    // none is returned, and the listener waits on.
    FileDescriptor accept(pid_t process);

private:
    FileDescriptor fd_;
};

}  // namespace OpenVPN
