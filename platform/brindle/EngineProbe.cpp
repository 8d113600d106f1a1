/*
 * Sends one DNS question over a non-blocking TCP connection and waits, against a single deadline,
 * for a reply that carries the same id. query connects, writes the length-prefixed message built
 * by question until all of it is out, then reads until at least five bytes have arrived. Each
 * failure returns a reason string; redirect failures go through redirectFailed, so their text
 * holds "the redirect" for EngineFailure to match. The Socket holder closes the descriptor on
 * every return.
 */
#include "brindle/EngineProbe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

namespace {

int millisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    // Clamped at zero: a negative timeout would make poll wait forever, while zero makes a passed
    // deadline end the loop at once.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left);
}

// An A query for "localhost.", which every resolver answers at once.
std::vector<unsigned char> question(std::uint16_t id) {
    std::vector<unsigned char> message{static_cast<unsigned char>(id >> 8), static_cast<unsigned char>(id), 0x01, 0x00,
                                       0, 1, 0, 0, 0, 0, 0, 0, 9};
    for (char c : std::string("localhost")) message.push_back(static_cast<unsigned char>(c));
    for (unsigned char byte : {0, 0, 1, 0, 1}) message.push_back(byte);
    // DNS over TCP: the length first.
    message.insert(message.begin(), {static_cast<unsigned char>(message.size() >> 8), static_cast<unsigned char>(message.size())});
    return message;
}

std::string redirectFailed(int error) {
    return std::string("the redirect did not take the check's connection to the engine: ") + std::strerror(error);
}

struct Socket {
    int fd = -1;
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
};
}  // namespace

std::optional<std::string> EngineProbe::query(const std::string& address, int port,
                                              std::chrono::steady_clock::time_point deadline) {
    sockaddr_in resolver{};
    resolver.sin_family = AF_INET;
    resolver.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::inet_pton(AF_INET, address.c_str(), &resolver.sin_addr) != 1) return "no IPv4 address to send the check to";
    Socket connection{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (connection.fd < 0) return "no socket for the check";
    // A non-blocking connect usually returns EINPROGRESS; its outcome shows up when the first send
    // after POLLOUT succeeds or fails.
    if (::connect(connection.fd, reinterpret_cast<sockaddr*>(&resolver), sizeof(resolver)) != 0 && errno != EINPROGRESS)
        return redirectFailed(errno);

    // A random id lets the reply be matched to this question rather than to whatever bytes the
    // connection happens to return.
    const auto id = static_cast<std::uint16_t>(std::random_device()());
    const auto sent = question(id);
    std::size_t written = 0;
    std::vector<unsigned char> reply;
    while (true) {
        const bool writing = written < sent.size();
        // The same descriptor is polled for writing until every byte is sent, then for reading;
        // the two phases never overlap.
        pollfd fd{connection.fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&fd, 1, millisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return "no answer through the server in time";
        if (writing) {
            const ssize_t count = ::send(connection.fd, sent.data() + written, sent.size() - written, MSG_NOSIGNAL);
            // The engine takes every connection it is handed: one refused never reached it.
            if (count < 0 && errno != EAGAIN && errno != EINTR) return redirectFailed(errno);
            if (count > 0) written += static_cast<std::size_t>(count);
            continue;
        }
        unsigned char buffer[512];
        const ssize_t count = ::recv(connection.fd, buffer, sizeof(buffer), 0);
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (count <= 0) return "the server closed the connection without an answer";
        reply.insert(reply.end(), buffer, buffer + count);
        // Length, id and the answer bit are all a check needs.
        if (reply.size() >= 5) {
            // Bytes 0 and 1 are the length prefix, so the id sits at 2 and 3 and byte 4 carries
            // the answer bit; the rest of the reply is never looked at.
            const bool answer = reply[2] == (id >> 8) && reply[3] == (id & 0xff) && (reply[4] & 0x80) != 0;
            return answer ? std::nullopt : std::optional<std::string>("the answer through the server was no DNS answer");
        }
    }
}
