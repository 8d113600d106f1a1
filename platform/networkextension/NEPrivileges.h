#pragma once

#include <string>

// What the system side may do to the network from this process. Creating a
// tunnel interface and changing routes or the firewall needs CAP_NET_ADMIN
// in the effective set (root has it; so does a binary given it with setcap),
// whatever the user id.
namespace NEPrivileges {
bool canAdministerNetwork();
// The line a refused start shows and logs.
std::string missingNetworkAdministration();
// Lets the next program the calling thread executes keep CAP_NET_ADMIN,
// also where the capability came from the binary's file capabilities
// rather than from being root (it goes into the thread's inheritable and
// ambient sets). System calls only, so safe between fork and exec.
void passNetworkAdministrationOn();
}  // namespace NEPrivileges
