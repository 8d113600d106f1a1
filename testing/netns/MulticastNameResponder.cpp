/*
 * Sets up, on a thread that enters netns, four nonblocking UDP sockets on the link, for LLMNR and
 * mDNS over IPv4 and IPv6, then runs serve on a thread of its own. serve sleeps in poll on those
 * sockets and an eventfd. On each wake it drains every socket through answer, which counts each
 * question by name and replies for known names. queries pairs with serve through asked_ and read_:
 * it asks for a read, wakes the loop and waits until a drain begun after its ask is done. The
 * destructor sets stopping_ and wakes the loop.
 */
#include "netns/MulticastNameResponder.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <resolv.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <tuple>

#include "foundation/Subprocess.h"
#include "netns/NamespaceScope.h"

namespace {
struct Question {
    std::string name;  // lower case, without the last dot
    std::uint16_t type = 0;
    size_t end = 0;  // where the question ends
};

// Appends value as two bytes, high byte first, as DNS numbers go on the wire: e.g. 0x8400 gives
// 0x84 then 0x00.
void putWord(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value));
}

// The first question of a query (QR clear); none for an answer or a malformed message.
std::optional<Question> firstQuestion(const unsigned char* message, size_t size) {
    // A message shorter than the 12-byte header has no question, nor does one with QR set (bit
    // 0x80 of byte 2, marking an answer) or with a zero question count (bytes 4 and 5).
    if (size < NS_HFIXEDSZ || (message[2] & 0x80) || ns_get16(message + 4) == 0) return std::nullopt;
    char name[NS_MAXDNAME];
    // dn_expand returns the number of bytes the name takes in the message, not the length of its
    // text; the question's fixed type and class follow those bytes.
    const int length = ::dn_expand(message, message + size, message + NS_HFIXEDSZ, name, sizeof name);
    if (length < 0 || NS_HFIXEDSZ + static_cast<size_t>(length) + NS_QFIXEDSZ > size) return std::nullopt;
    Question question;
    // Lower-casing makes the lookups in answers_ and heard_ blind to case, so the names given in
    // answers must be lower case to match.
    for (const char* c = name; *c; ++c) question.name += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    question.type = ns_get16(message + NS_HFIXEDSZ + length);
    // For printer.local, the name takes 15 bytes on the wire, so end = 12 + 15 + 4 = 31.
    question.end = NS_HFIXEDSZ + static_cast<size_t>(length) + NS_QFIXEDSZ;
    return question;
}

// The answer to a query: straight back (the question echoed), or an mDNS
// answer to the group (no question, id 0, the record flushing caches).
std::vector<unsigned char> reply(const unsigned char* query, const Question& question,
                                 const std::optional<std::string>& address, bool mdns, bool toGroup) {
    std::vector<unsigned char> out;
    // A reply sent straight back echoes the query's id so the asker can match it; one sent to the
    // group carries 0.
    putWord(out, toGroup ? 0 : ns_get16(query));
    putWord(out, mdns ? 0x8400 : 0x8000);  // a response; mDNS answers are authoritative
    // The counts follow: one question when it is echoed, one answer when there is an address, and
    // no authority or additional records.
    putWord(out, toGroup ? 0 : 1);
    putWord(out, address ? 1 : 0);
    putWord(out, 0);
    putWord(out, 0);
    if (toGroup) {
        // To the group only the name is copied, without its type and class; it then serves as the
        // owner name of the answer record written below.
        out.insert(out.end(), query + NS_HFIXEDSZ, query + question.end - NS_QFIXEDSZ);
    } else {
        out.insert(out.end(), query + NS_HFIXEDSZ, query + question.end);
        // 0xc00c is a compression pointer to offset 12, where the echoed question's name begins.
        if (address) putWord(out, 0xc00c);  // the question's name
    }
    // With no address the reply ends after the question, with an answer count of 0: no record.
    if (!address) return out;
    in_addr bytes{};
    ::inet_pton(AF_INET, address->c_str(), &bytes);
    putWord(out, 1);                  // A
    putWord(out, mdns ? 0x8001 : 1);  // IN, in mDNS flushing caches
    putWord(out, 0);
    putWord(out, 120);  // TTL
    // The record's data length is 4, the size of an IPv4 address.
    putWord(out, 4);
    const auto* raw = reinterpret_cast<const unsigned char*>(&bytes);
    out.insert(out.end(), raw, raw + 4);
    return out;
}

// A socket on port that hears group on the link, answers with TTL 255 and
// sends to groups out of that link.
std::optional<FileDescriptor> listener(int family, int port, const char* group, unsigned index, std::string* why) {
    // The sockets are nonblocking so that answer can read until nothing more waits, without ever
    // blocking the serving loop.
    FileDescriptor fd(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    const int on = 1;
    const int off = 0;
    const int hops = 255;
    // SO_REUSEADDR lets the bind succeed on a port that other sockets setting the same option
    // already hold.
    bool done = fd.valid() && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0;
    if (done && family == AF_INET) {
        // The socket is bound to any address on the port, so datagrams sent to the group it joins
        // below reach it.
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(static_cast<std::uint16_t>(port));
        ip_mreqn membership{};
        ::inet_pton(AF_INET, group, &membership.imr_multiaddr);
        membership.imr_ifindex = static_cast<int>(index);
        ip_mreqn outgoing{};
        outgoing.imr_ifindex = static_cast<int>(index);
        // Loop off keeps the socket's own sends to the group from coming back to it.
        done = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &off, sizeof off) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IP, IP_MULTICAST_TTL, &hops, sizeof hops) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IP, IP_TTL, &hops, sizeof hops) == 0;
    } else if (done) {
        sockaddr_in6 at{};
        at.sin6_family = AF_INET6;
        at.sin6_port = htons(static_cast<std::uint16_t>(port));
        ipv6_mreq membership{};
        ::inet_pton(AF_INET6, group, &membership.ipv6mr_multiaddr);
        membership.ipv6mr_interface = index;
        // V6ONLY keeps the IPv6 socket from taking IPv4 traffic on a port the IPv4 socket also
        // binds; it must be set before the bind.
        done = ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0 &&
               ::bind(fd.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_JOIN_GROUP, &membership, sizeof membership) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &off, sizeof off) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops) == 0 &&
               ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops) == 0;
    }
    if (done) return fd;
    *why = std::string("cannot listen on ") + group + " port " + std::to_string(port) + ": " + std::strerror(errno);
    return std::nullopt;
}
}  // namespace

MulticastNameResponder::MulticastNameResponder(const std::string& netns, const std::string& link,
                                               std::map<std::string, std::string> answers)
    : answers_(std::move(answers)), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The IPv6 sockets answer from the link-local address, so without one no socket is made at
    // all.
    if (!linkLocalReady(netns, link)) {
        failure_ = link + " in " + netns + " has no IPv6 link-local address to answer from";
        return;
    }
    // Sockets belong to the namespace of the thread that makes them.
    std::thread([&] {
        // The setup thread is joined before the constructor goes on, so failure_, index_ and
        // sockets_, which it fills, are complete by the checks below.
        NamespaceScope scope(netns);
        if (!scope.entered()) {
            failure_ = "cannot enter " + netns;
            return;
        }
        index_ = ::if_nametoindex(link.c_str());
        if (index_ == 0) {
            failure_ = "no link " + link + " in " + netns;
            return;
        }
        const std::tuple<int, int, const char*> wanted[] = {{AF_INET, llmnrPort, llmnrGroup4},
                                                            {AF_INET6, llmnrPort, llmnrGroup6},
                                                            {AF_INET, mdnsPort, mdnsGroup4},
                                                            {AF_INET6, mdnsPort, mdnsGroup6}};
        // The first socket that fails ends setup with its reason in failure_; the sockets made
        // before it stay open until the object goes.
        for (const auto& [family, port, group] : wanted) {
            auto fd = listener(family, port, group, index_, &failure_);
            if (!fd) return;
            sockets_.emplace_back(std::move(*fd), port);
        }
    }).join();
    // serve starts only with all four sockets and the eventfd. Without it, queries returns its
    // count of 0 at once, as its wait ends when no thread runs.
    if (failure_.empty() && !wake_) failure_ = "no eventfd";
    if (failure_.empty()) thread_ = std::thread([this] { serve(); });
}

MulticastNameResponder::~MulticastNameResponder() {
    {
        std::lock_guard lock(mutex_);
        // stopping_ is set under the mutex, so serve sees it at its next check, after the wake
        // below ends its poll.
        stopping_ = true;
    }
    wake();
    // The thread is not joinable when serve never started.
    if (thread_.joinable()) thread_.join();
}

int MulticastNameResponder::queries(const std::string& name) {
    std::unique_lock lock(mutex_);
    // Each call takes a ticket: with asked_ at 2, ask becomes 3, and the wait below ends once a
    // drain that read asked_ as 3 or more has finished.
    const auto ask = ++asked_;
    wake();
    // The wait is bounded at ten seconds. The count is read under the same lock that answer takes
    // to add to it.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return read_ >= ask || !thread_.joinable(); });
    const auto found = heard_.find(name);
    return found == heard_.end() ? 0 : found->second;
}

void MulticastNameResponder::wake() {
    const std::uint64_t one = 1;
    if (wake_ && ::write(wake_.get(), &one, sizeof one) < 0) return;  // a full counter wakes it all the same
}

void MulticastNameResponder::serve() {
    // The eventfd comes first in the list, so a wake from queries or the destructor ends the poll
    // just as a datagram does.
    std::vector<pollfd> fds{{wake_.get(), POLLIN, 0}};
    for (const auto& [fd, port] : sockets_) fds.push_back({fd.get(), POLLIN, 0});
    while (true) {
        // An interrupted poll just loops; any other poll error ends serving.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        // Reading sets the eventfd's counter back to 0, so the next poll sleeps until a new wake;
        // when nothing was written the read fails without harm.
        [[maybe_unused]] auto drained = ::read(wake_.get(), &count, sizeof count);
        unsigned long long asked = 0;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            // asked is taken before the drain, so only asks made before it starts are marked done;
            // a later ask waits for the next round.
            asked = asked_;
        }
        // Everything that waits is read, whichever socket woke the loop.
        for (const auto& [fd, port] : sockets_) answer(fd.get(), port);
        std::lock_guard lock(mutex_);
        read_ = asked;
        changed_.notify_all();
    }
}

void MulticastNameResponder::answer(int fd, int port) {
    while (true) {
        unsigned char message[1500];
        sockaddr_storage from{};
        socklen_t fromSize = sizeof from;
        // The nonblocking socket's read fails once it is empty, which ends this drain.
        const ssize_t got = ::recvfrom(fd, message, sizeof message, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (got < 0) return;  // nothing more waits
        const auto question = firstQuestion(message, static_cast<size_t>(got));
        if (!question) continue;
        {
            std::lock_guard lock(mutex_);
            // Every query is counted before the name is looked up, so queries for unknown names
            // and of any type count too.
            ++heard_[question->name];
        }
        const auto known = answers_.find(question->name);
        if (known == answers_.end()) continue;
        const bool mdns = port == mdnsPort;
        // Type 1 (A) and 255 (ANY) get the address; any other type gets a reply with no record.
        const std::optional<std::string> address =
            question->type == 1 || question->type == 255 ? std::optional(known->second) : std::nullopt;
        // mDNS stays silent for a known name's other types, while LLMNR answers them with an empty
        // reply.
        if (mdns && !address) continue;
        const bool fromPort =
            (from.ss_family == AF_INET ? reinterpret_cast<sockaddr_in*>(&from)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&from)->sin6_port) == htons(mdnsPort);
        // A resolver speaking mDNS (from port 5353) hears answers on the group.
        const bool toGroup = mdns && fromPort;
        const auto out = reply(message, *question, address, mdns, toGroup);
        // Straight back goes to the sender's own address and port: e.g. a one-shot mDNS query from
        // port 40000 gets its answer there.
        if (!toGroup) {
            ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromSize);
        } else if (from.ss_family == AF_INET) {
            sockaddr_in group{};
            group.sin_family = AF_INET;
            group.sin_port = htons(mdnsPort);
            ::inet_pton(AF_INET, mdnsGroup4, &group.sin_addr);
            ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
        } else {
            sockaddr_in6 group{};
            group.sin6_family = AF_INET6;
            group.sin6_port = htons(mdnsPort);
            // ff02::fb is link-local, so the scope id picks the link the answer leaves by.
            group.sin6_scope_id = index_;
            ::inet_pton(AF_INET6, mdnsGroup6, &group.sin6_addr);
            ::sendto(fd, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group);
        }
    }
}

bool MulticastNameResponder::linkLocalReady(const std::string& netns, const std::string& link, double seconds) {
    // The address is checked again every 50 ms until the deadline, in real time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
        const auto shown =
            Subprocess::run({"ip", "-n", netns, "-6", "-o", "addr", "show", "dev", link, "scope", "link"});
        // While duplicate address detection is still running, an address is listed as tentative.
        // Ready means an fe80 address is shown and nothing on the link is tentative.
        if (shown.output.find("inet6 fe80") != std::string::npos && shown.output.find("tentative") == std::string::npos)
            return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 50);
    }
}
