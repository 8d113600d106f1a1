#include "netns/MulticastNameQuery.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "netns/MulticastNameResponder.h"
#include "netns/NamespaceScope.h"

namespace {
std::vector<unsigned char> query(std::uint16_t id, const std::string& name) {
    std::vector<unsigned char> out{
        static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    size_t start = 0;
    while (start <= name.size()) {
        const auto dot = std::min(name.find('.', start), name.size());
        out.push_back(static_cast<unsigned char>(dot - start));
        out.insert(out.end(), name.begin() + static_cast<long>(start), name.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.insert(out.end(), {0, 0, 1, 0, 1});  // the root, A, IN
    return out;
}
}  // namespace

MulticastNameQuery::Outcome MulticastNameQuery::ask(const std::string& netns, const std::string& link,
                                                    Protocol protocol, int family, const std::string& name,
                                                    double seconds) {
    Outcome outcome;
    outcome.refusal = EINVAL;
    if (family == AF_INET6 && !MulticastNameResponder::linkLocalReady(netns, link)) return outcome;
    std::thread thread([&] {
        NamespaceScope scope(netns);
        const unsigned index = scope.entered() ? ::if_nametoindex(link.c_str()) : 0;
        const int fd = index ? ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
        if (fd < 0) return;
        const int port =
            protocol == Protocol::llmnr ? MulticastNameResponder::llmnrPort : MulticastNameResponder::mdnsPort;
        sockaddr_storage to{};
        socklen_t size = 0;
        if (family == AF_INET) {
            ip_mreqn outgoing{};
            outgoing.imr_ifindex = static_cast<int>(index);
            ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
            auto* group = reinterpret_cast<sockaddr_in*>(&to);
            group->sin_family = AF_INET;
            group->sin_port = htons(static_cast<std::uint16_t>(port));
            ::inet_pton(
                AF_INET,
                protocol == Protocol::llmnr ? MulticastNameResponder::llmnrGroup4 : MulticastNameResponder::mdnsGroup4,
                &group->sin_addr);
            size = sizeof *group;
        } else {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
            auto* group = reinterpret_cast<sockaddr_in6*>(&to);
            group->sin6_family = AF_INET6;
            group->sin6_port = htons(static_cast<std::uint16_t>(port));
            group->sin6_scope_id = index;
            ::inet_pton(
                AF_INET6,
                protocol == Protocol::llmnr ? MulticastNameResponder::llmnrGroup6 : MulticastNameResponder::mdnsGroup6,
                &group->sin6_addr);
            size = sizeof *group;
        }
        const std::uint16_t id = 0x4c4e;
        const auto message = query(id, name);
        if (::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), size) < 0) {
            outcome.refusal = errno;
            ::close(fd);
            return;
        }
        outcome.refusal = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!outcome.address) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) break;
            unsigned char answer[1500];
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            // Our answer, with an A record last (an answer of no record has none).
            if (got < 28 || answer[0] != (id >> 8) || answer[1] != (id & 0xff) || !(answer[2] & 0x80) ||
                (answer[6] << 8 | answer[7]) == 0)
                continue;
            char text[INET_ADDRSTRLEN];
            if (::inet_ntop(AF_INET, answer + got - 4, text, sizeof text)) outcome.address = text;
        }
        ::close(fd);
    });
    thread.join();
    return outcome;
}
