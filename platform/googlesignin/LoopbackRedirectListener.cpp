/*
 * Runs one poll loop on its own thread over the wake pipe, the listening socket and every open
 * connection. Each connection is read until its request head ends, then gets one plain-text page
 * and has its writing shut down. Wake is shared with the delayed time-out tasks through weak
 * pointers, so a task that fires after stop finds nothing to signal. The handler is posted to the
 * main queue.
 */
#include "googlesignin/LoopbackRedirectListener.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "net/FormEncoding.h"

namespace {
std::string reasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 410: return "Gone";
        case 431: return "Request Header Fields Too Large";
        default: return "Error";
    }
}

// Content-Length counts the newline added after text, so "Gone" gives a 5-byte body. When
// extraHeaders is given it must end in CRLF, because the blank line follows it directly.
std::string page(int status, const std::string& text, const std::string& extraHeaders = "") {
    const std::string body = text + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

// The end of a request head (a blank line), or npos.
std::size_t headEnd(const std::string& bytes, std::size_t from) {
    const auto crlf = bytes.find("\r\n\r\n", from);
    const auto lf = bytes.find("\n\n", from);
    // npos is the largest size_t, so min picks whichever terminator comes first and gives npos
    // only when neither is found.
    return std::min(crlf, lf);
}

std::string textOf(const net::FormParameters& query, const std::string& key) {
    auto found = query.find(key);
    const auto* value = found == query.end() ? nullptr : std::get_if<std::string>(&found->second);
    return value ? *value : std::string();
}
}  // namespace

// What the time-out tasks on the scheduler reach: the connections whose time
// is up, and the pipe that wakes the listener's thread.
struct LoopbackRedirectListener::Wake {
    std::mutex mutex;
    int readFd = -1;
    int writeFd = -1;
    bool stopping = false;
    std::vector<std::uint64_t> expired;

    // Callers hold mutex. The pipe does not block: a full one is awake anyway.
    void signal() const {
        const char byte = 1;
        [[maybe_unused]] auto written = ::write(writeFd, &byte, 1);
    }
    void expire(std::uint64_t id) {
        std::lock_guard lock(mutex);
        // Once stop has set stopping, a late time-out records nothing and never writes to a pipe
        // that is being closed.
        if (stopping) return;
        expired.push_back(id);
        signal();
    }
};

LoopbackRedirectListener::LoopbackRedirectListener(std::string path, std::string expectedState, Handler handler)
    : path_(std::move(path)), expectedState_(std::move(expectedState)), handler_(std::move(handler)) {}

LoopbackRedirectListener::~LoopbackRedirectListener() { stop(); }

bool LoopbackRedirectListener::start() {
    if (thread_.joinable()) return false;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left zero, so the kernel picks a free one, and getsockname reads it back below.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never another interface
    socklen_t length = sizeof address;
    int pipe[2] = {-1, -1};
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, SOMAXCONN) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    }
    port_ = ntohs(address.sin_port);
    wake_ = std::make_shared<Wake>();
    wake_->readFd = pipe[0];
    wake_->writeFd = pipe[1];
    // The thread starts only once wake_ holds both descriptors, since run reads them without
    // taking the lock.
    thread_ = std::thread([this] { run(); });
    return true;
}

void LoopbackRedirectListener::stop() {
    // With no wake_, the listener never started or was already stopped, so a repeated stop does
    // nothing.
    if (!wake_) return;
    {
        std::lock_guard lock(wake_->mutex);
        wake_->stopping = true;
        wake_->signal();
    }
    if (thread_.joinable()) thread_.join();
    ::close(listenFd_);
    ::close(wake_->readFd);
    {
        // A time-out task may still hold the wake; it finds it stopped.
        std::lock_guard lock(wake_->mutex);
        ::close(wake_->writeFd);
        wake_->readFd = wake_->writeFd = -1;
    }
    listenFd_ = -1;
    wake_.reset();
}

std::string LoopbackRedirectListener::redirectURI() const { return "http://127.0.0.1:" + std::to_string(port_) + path_; }

void LoopbackRedirectListener::run() {
    // A std::list keeps the iterators in polled valid while other connections are erased during
    // the same round.
    std::list<Connection> connections;
    std::vector<pollfd> descriptors;
    std::vector<std::list<Connection>::iterator> polled;
    bool accepting = true;
    for (;;) {
        // Slot 0 is the pipe, slot 1 the listening socket, and connection i sits at slot i + 2. A
        // negative fd makes poll skip slot 1 while accepting is paused.
        descriptors.assign({{wake_->readFd, POLLIN, 0}, {accepting ? listenFd_ : -1, POLLIN, 0}});
        polled.clear();
        for (auto connection = connections.begin(); connection != connections.end(); ++connection) {
            descriptors.push_back({connection->fd, POLLIN, 0});
            polled.push_back(connection);
        }
        // Out of descriptors, accepting again is tried a little later rather
        // than at once and forever.
        const int ready = ::poll(descriptors.data(), descriptors.size(), accepting ? -1 : 100);
        if (ready < 0 && errno != EINTR) break;
        // A time-out, which can happen only while paused, or an interrupt turns accepting back on.
        if (ready <= 0) {
            accepting = true;
            continue;
        }
        for (std::size_t i = 0; i < polled.size(); ++i)
            if (descriptors[i + 2].revents && !readFrom(*polled[i])) close(connections, polled[i]);
        if (descriptors[0].revents) {
            char drained[64];
            while (::read(wake_->readFd, drained, sizeof drained) > 0) {
            }
            std::vector<std::uint64_t> expired;
            {
                std::lock_guard lock(wake_->mutex);
                // Stopping takes precedence over pending expiries; the connections that remain are
                // closed after the loop.
                if (wake_->stopping) break;
                expired.swap(wake_->expired);
            }
            for (auto id : expired) {
                auto found = std::find_if(connections.begin(), connections.end(), [id](const Connection& c) { return c.id == id; });
                if (found != connections.end()) close(connections, found);
            }
        }
        // acceptConnections returns false on any error other than an empty backlog. poll then
        // waits at most 100 ms without watching the listening socket.
        if (descriptors[1].revents) accepting = acceptConnections(connections);
    }
    while (!connections.empty()) close(connections, connections.begin());
}

bool LoopbackRedirectListener::acceptConnections(std::list<Connection>& connections) {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        // The newest connection may be the browser's: the oldest makes room.
        if (connections.size() >= maxConnections) close(connections, connections.begin());
        // Ids only grow, so a time-out never closes a later connection that reuses the same
        // descriptor number.
        connections.push_back({fd, ++nextId_, {}});
        std::weak_ptr<Wake> weak = wake_;
        // Each timer runs from acceptance, not from the last byte received, so a trickling sender
        // is still closed after readTimeout.
        DispatchQueue::global().asyncAfter(readTimeout, [weak, id = nextId_] {
            if (auto wake = weak.lock()) wake->expire(id);
        });
    }
}

bool LoopbackRedirectListener::readFrom(Connection& connection) {
    char buffer[maxHeadBytes];
    // Each read asks only for the room left, so head never grows past maxHeadBytes.
    const ssize_t received = ::recv(connection.fd, buffer, maxHeadBytes - connection.head.size(), 0);
    if (received < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    if (received == 0) return false;
    // Searching from three bytes back finds a blank line split across reads, such as "\r\n"
    // followed by "\r\n".
    const std::size_t searchFrom = connection.head.size() < 3 ? 0 : connection.head.size() - 3;
    connection.head.append(buffer, static_cast<std::size_t>(received));
    const std::size_t end = headEnd(connection.head, searchFrom);
    if (end == std::string::npos && connection.head.size() < maxHeadBytes) return true;
    // Answered on the head alone; a body is never read.
    const std::string reply = end == std::string::npos ? page(431, "The request is too large.")
                                                        : answer(connection.head.substr(0, end));
    [[maybe_unused]] auto sent = ::send(connection.fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.fd, SHUT_WR);
    return false;
}

std::string LoopbackRedirectListener::answer(const std::string& head) {
    // "GET /path?query HTTP/1.1"
    const std::string_view line = std::string_view(head).substr(0, head.find_first_of("\r\n"));
    const auto methodEnd = line.find(' ');
    const auto targetEnd = line.rfind(' ');
    // The target lies between the first and the last space. A line with only one space makes both
    // finds equal and is refused.
    if (methodEnd == std::string_view::npos || targetEnd == methodEnd || !line.substr(targetEnd + 1).starts_with("HTTP/1."))
        return page(400, "This is not a request this page answers.");
    if (line.substr(0, methodEnd) != "GET") return page(405, "Only GET is answered here.", "Allow: GET\r\n");
    const std::string_view target = line.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    const auto question = target.find('?');
    // The path before any '?' must match exactly: with path "/cb", "/cb?state=x" passes but "/cb/"
    // gets 404.
    if (target.substr(0, question) != path_) return page(404, "There is no such page.");
    auto query = net::FormEncoding::decode(question == std::string_view::npos ? std::string_view() : target.substr(question + 1));
    // State is checked before answered_, so a request with another state gets 400 even after the
    // answer and never uses it up.
    if (textOf(query, "state") != expectedState_) return page(400, "This page does not belong to a sign-in in progress.");
    if (answered_) return page(410, "This sign-in has already finished. You can close this tab.");
    answered_ = true;
    // Any "code" parameter counts as signed in. A redirect carrying an error instead is still
    // handed to the handler, with the other text.
    const bool signedIn = query.count("code") > 0;
    // The task holds its own copy of the handler and the moved query, so nothing in it refers back
    // to this listener.
    DispatchQueue::main().async([handler = handler_, query = std::move(query)] { handler(query); });
    return page(200, signedIn ? "Signed in. You can close this tab and go back to Corvel VPN."
                              : "Sign-in did not complete. You can close this tab and go back to Corvel VPN.");
}

void LoopbackRedirectListener::close(std::list<Connection>& connections, std::list<Connection>::iterator connection) {
    ::close(connection->fd);
    connections.erase(connection);
}
