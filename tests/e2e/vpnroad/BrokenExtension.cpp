// A tunnel extension that misbehaves as CORVEL_BROKEN_EXTENSION says:
// "crash" calls the system back, takes the start and dies of a signal;
// "silent" never calls back and waits to be killed.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "networkextension/NEProviderChannel.h"

int main() {
    const char* mode = std::getenv("CORVEL_BROKEN_EXTENSION");
    if (mode && std::strcmp(mode, "silent") == 0) {
        for (;;) ::pause();
    }
    const char* path = std::getenv("CORVEL_TUNNEL_SOCKET");
    auto fd = path ? NEProviderChannel::connectTo(path) : std::nullopt;
    if (!fd) return 2;
    NEProviderChannel channel(*fd);
    while (!channel.nextLine())
        if (!channel.fill()) return 2;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    std::abort();
}
