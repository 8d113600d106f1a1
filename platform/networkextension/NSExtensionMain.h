#pragma once

#include <functional>
#include <memory>

#include "networkextension/NEPacketTunnelProvider.h"

using NEPrincipalClassFactory = std::function<std::shared_ptr<NEPacketTunnelProvider>()>;

// The extension process's entry: calls back the system on the socket named by
// CORVEL_TUNNEL_SOCKET, creates the principal class, runs it on a main loop
// until the system stops the tunnel, the provider ends it, the system goes
// away or SIGTERM arrives. Returns the process's exit code.
int NSExtensionMain(int argc, char** argv, const NEPrincipalClassFactory& principalClass);
