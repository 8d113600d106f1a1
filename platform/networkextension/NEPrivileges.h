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
}  // namespace NEPrivileges
