/*
 * Starts the packet-tunnel extension. When answerWithoutArguments returns a status, the process
 * exits with it; otherwise file access is restricted to the owner and the extension main runs with
 * a new PacketTunnelProvider.
 */
#include "Extension/PacketTunnelProvider.h"
#include "foundation/CommandLine.h"
#include "foundation/Paths.h"
#include "networkextension/NSExtensionMain.h"

int main(int argc, char** argv) {
    const CommandLine::Program program{
        "kestrin", "",
        "Kestrin, the packet-tunnel extension of Corvel VPN: the app's system side starts it for a\n"
        "proxy-engine profile (with CORVEL_TUNNEL_SOCKET set); it is not run by hand."};
    if (auto status = CommandLine::answerWithoutArguments(program, argc, argv)) return *status;
    Paths::restrictToOwner();
    return NSExtensionMain(argc, argv, [] { return std::make_shared<PacketTunnelProvider>(); });
}
