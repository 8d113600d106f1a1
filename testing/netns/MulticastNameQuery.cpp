/*
 * Sends one A query from a thread that enters netns, through a UDP socket left unbound, so the
 * kernel picks its port at the send. The query goes out of the named link to the LLMNR or mDNS
 * group of the chosen family. The thread then polls that socket until a response with the query's
 * id yields an IPv4 address or the time runs out. refusal starts as EINVAL and stays so when the
 * link, the namespace, the socket or the query cannot be set up; a failed send stores errno, and a
 * sent query sets it to 0.
 */
#include "netns/MulticastNameQuery.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <thread>

#include "netns/MulticastNameResponder.h"
#include "netns/NamespaceScope.h"


MulticastNameQuery::Outcome MulticastNameQuery::ask(const std::string& netns, const std::string& link,
                                                    Protocol protocol, int family, const std::string& name,
                                                    double seconds) {
    Outcome outcome;
    outcome.refusal = EINVAL;
    // An IPv6 query leaves from the link's link-local address, so without one past duplicate
    // address detection nothing is sent and the outcome keeps EINVAL.
    if (family == AF_INET6 && !MulticastNameResponder::linkLocalReady(netns, link)) return outcome;
    std::thread thread([&] {
        NamespaceScope scope(netns);
        // An index of 0 means either the namespace or the link was not found; then no socket is
        // made.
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
            // A group under ff02:: is link-local, so the scope id must name the link the query
            // leaves by.
            group->sin6_scope_id = index;
            ::inet_pton(
                AF_INET6,
                protocol == Protocol::llmnr ? MulticastNameResponder::llmnrGroup6 : MulticastNameResponder::mdnsGroup6,
                &group->sin6_addr);
            size = sizeof *group;
        }
        // A fixed id is written over the one res_mkquery chose, so that replies can be matched
        // against it below.
        const std::uint16_t id = 0x4c4e;
        unsigned char message[NS_PACKETSZ];
        const int length = ::res_mkquery(ns_o_query, name.c_str(), ns_c_in, ns_t_a, nullptr, 0, nullptr, message,
                                         sizeof message);
        if (length < 0) return;
        ns_put16(id, message);
        if (::sendto(fd, message, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&to), size) < 0) {
            outcome.refusal = errno;
            ::close(fd);
            return;
        }
        outcome.refusal = 0;
        // The deadline counts from the send, and each poll waits only what is left: e.g. 5 seconds
        // with 1.2 already spent gives a poll of 3800 ms.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!outcome.address) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fd, POLLIN, 0};
            // A time-out, a poll error or an interruption ends the wait, and the outcome keeps no
            // address.
            if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) != 1) break;
            unsigned char answer[1500];
            const ssize_t got = ::recv(fd, answer, sizeof answer, 0);
            // Our answer, and its address (an answer of no record has none).
            ns_msg reply;
            // Only a response (QR set) that carries this query's id is looked at; malformed
            // packets and any other message are skipped while the wait goes on.
            if (got <= 0 || ns_initparse(answer, static_cast<int>(got), &reply) != 0 || ns_msg_id(reply) != id ||
                !ns_msg_getflag(reply, ns_f_qr))
                continue;
            // The first A record with four bytes of data wins. A reply without one leaves address
            // empty, so the outer loop keeps waiting for another.
            for (int i = 0; i < ns_msg_count(reply, ns_s_an) && !outcome.address; ++i) {
                ns_rr record;
                char text[INET_ADDRSTRLEN];
                if (ns_parserr(&reply, ns_s_an, i, &record) == 0 && ns_rr_type(record) == ns_t_a &&
                    ns_rr_rdlen(record) == 4 && ::inet_ntop(AF_INET, ns_rr_rdata(record), text, sizeof text))
                    outcome.address = text;
            }
        }
        ::close(fd);
    });
    thread.join();
    return outcome;
}
