#include "Extension/PacketTunnelProvider.h"
#include "networkextension/NSExtensionMain.h"

int main(int argc, char** argv) {
    return NSExtensionMain(argc, argv, [] { return std::make_shared<PacketTunnelProvider>(); });
}
