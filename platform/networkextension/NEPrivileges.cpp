/*
 * Reads and changes this thread's capability sets through the raw capget and capset system calls
 * with the version-3 header, whose two 32-bit words CAP_TO_INDEX and CAP_TO_MASK address.
 */
#include "networkextension/NEPrivileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace NEPrivileges {

bool canAdministerNetwork() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    return (data[CAP_TO_INDEX(CAP_NET_ADMIN)].effective & CAP_TO_MASK(CAP_NET_ADMIN)) != 0;
}

void passNetworkAdministrationOn() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    // Raising the ambient bit requires it in both the permitted and inheritable sets, so
    // inheritable is set first; any failure just returns, and the capability is then not passed
    // on.
    data[CAP_TO_INDEX(CAP_NET_ADMIN)].inheritable |= CAP_TO_MASK(CAP_NET_ADMIN);
    if (::syscall(SYS_capset, &header, data) != 0) return;
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_ADMIN, 0, 0);
}

std::string missingNetworkAdministration() {
    return "A VPN tunnel needs the CAP_NET_ADMIN capability, which this process lacks: run corvel-vpn as root, "
           "or give it the capability (setcap cap_net_admin+ep corvel-vpn).";
}

}  // namespace NEPrivileges
