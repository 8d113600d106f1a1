// null-engine: stands where v2ray stands for the road with the engine off.
// Called as v2ray is ("-config FILE"), it listens on the configuration's
// loopback inbounds, says "started" as v2ray does, and answers Kestrin's DNS
// check itself on either inbound (it comes through the redirect, to the
// transparent one), so everything but the engine and the server runs as usual.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {
int listenOn(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0) return -1;
    return fd;
}

// Reads a DNS query over TCP and sends it back marked as an answer.
void answer(int connection) {
    unsigned char message[514];
    std::size_t have = 0;
    while (have < 2 || have < 2u + (message[0] << 8 | message[1])) {
        const ssize_t count = ::read(connection, message + have, sizeof(message) - have);
        if (count <= 0) return;
        have += static_cast<std::size_t>(count);
    }
    message[4] |= 0x80;
    [[maybe_unused]] auto ignored = ::write(connection, message, have);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[2]);
    const auto configuration = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (configuration.is_discarded()) return 2;
    int dns = -1;
    int transparent = -1;
    for (const auto& inbound : configuration["inbounds"]) {
        if (inbound["listen"] != "127.0.0.1") continue;  // its twin on ::1 for DNS over IPv6
        (inbound["tag"] == "dns" ? dns : transparent) = listenOn(inbound["port"].get<int>());
    }
    if (dns < 0 || transparent < 0) return 1;
    std::printf("null-engine started\n");
    std::fflush(stdout);
    pollfd listeners[] = {{dns, POLLIN, 0}, {transparent, POLLIN, 0}};
    for (;;) {
        if (::poll(listeners, 2, -1) <= 0) continue;
        for (const auto& listener : listeners) {
            if (!(listener.revents & POLLIN)) continue;
            const int connection = ::accept(listener.fd, nullptr, nullptr);
            if (connection < 0) continue;
            answer(connection);
            ::close(connection);
        }
    }
}
