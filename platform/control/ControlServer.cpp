#include "control/ControlServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <optional>

#include "control/UnixSocket.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"

struct ControlServer::Connection {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> finished{false};
    // Requests taken so far: the idle watch hangs up only when none came
    // since it was set (an answer sets a new one).
    std::atomic<unsigned long long> requests{0};
    std::atomic<bool> hungUp{false};
    // When it was last taken or answered, in the server's order of events:
    // the smallest is the longest idle.
    std::atomic<unsigned long long> lastActive{0};
    // Guards fd against the idle watch shutting down a descriptor that was
    // closed (and perhaps reused) meanwhile, and busy against a hang-up
    // while a request is answered.
    std::mutex fdMutex;
    bool busy = false;

    void hangUp() {
        std::lock_guard lock(fdMutex);
        if (fd < 0) return;
        hungUp = true;
        ::shutdown(fd, SHUT_RDWR);
    }
    // Hangs up unless a request is being answered; whether it did.
    bool hangUpIfIdle() {
        std::lock_guard lock(fdMutex);
        if (fd < 0 || busy || hungUp) return false;
        hungUp = true;
        ::shutdown(fd, SHUT_RDWR);
        return true;
    }
    // False when the connection was hung up before the request could begin.
    bool beginRequest() {
        std::lock_guard lock(fdMutex);
        if (hungUp) return false;
        busy = true;
        return true;
    }
    void endRequest(unsigned long long now) {
        std::lock_guard lock(fdMutex);
        busy = false;
        lastActive = now;
    }
    void close() {
        std::lock_guard lock(fdMutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

namespace {
// One reply awaited by a connection thread, set from the main queue.
struct PendingReply {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<std::string> line;
};
}  // namespace

ControlServer::ControlServer(std::weak_ptr<ControlTarget> target, std::filesystem::path socketPath)
    : dispatcher_(std::move(target)), socketPath_(std::move(socketPath)) {}

ControlServer::~ControlServer() { stop(); }

std::filesystem::path ControlServer::defaultSocketPath() { return Paths::dataRoot() / "control.sock"; }

bool ControlServer::start(std::string* error) {
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason;
        if (listenFd_ >= 0) ::close(listenFd_);
        listenFd_ = -1;
        return false;
    };
    if (listenFd_ >= 0) return fail("already started");

    auto address = UnixSocket::address(socketPath_);
    if (!address) return fail("socket path too long: " + socketPath_.string());

    struct stat existing {};
    if (::lstat(socketPath_.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) return fail(socketPath_.string() + " exists and is not a socket");
        if (int probe = UnixSocket::connectTo(socketPath_); probe >= 0) {
            ::close(probe);
            return fail("another app already listens on " + socketPath_.string());
        }
        ::unlink(socketPath_.c_str());  // left behind by a run that ended without cleaning up
    }

    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return fail(std::string("socket: ") + std::strerror(errno));
    // The file is created by bind with the umask's mode; make it 0600 from the
    // first moment rather than fixing it afterwards.
    mode_t previous = ::umask(0177);
    int bound = ::bind(listenFd_, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un));
    int bindErrno = errno;
    ::umask(previous);
    if (bound != 0) return fail(std::string("bind: ") + std::strerror(bindErrno));
    if (::listen(listenFd_, 8) != 0) {
        ::unlink(socketPath_.c_str());
        return fail(std::string("listen: ") + std::strerror(errno));
    }
    if (::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::unlink(socketPath_.c_str());
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return true;
}

void ControlServer::stop() {
    if (listenFd_ < 0) return;
    stopping_ = true;
    char wake = 1;
    [[maybe_unused]] auto written = ::write(wakePipe_[1], &wake, 1);
    if (acceptThread_.joinable()) acceptThread_.join();

    std::list<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard lock(connectionsMutex_);
        connections.swap(connections_);
    }
    // Only the reading side: a reply the main loop already gave (the answer
    // to "quit" above all) still goes out before the thread ends.
    for (auto& connection : connections) ::shutdown(connection->fd, SHUT_RD);
    for (auto& connection : connections) {
        connection->thread.join();
        connection->close();
    }
    ::close(listenFd_);
    ::close(wakePipe_[0]);
    ::close(wakePipe_[1]);
    listenFd_ = wakePipe_[0] = wakePipe_[1] = -1;
    ::unlink(socketPath_.c_str());
}

void ControlServer::acceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (stopping_ || fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) continue;

        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        pruneFinished();
        std::lock_guard lock(connectionsMutex_);
        if (UnixSocket::peerUid(fd) != ::geteuid() || !makeRoom()) {
            ::close(fd);
            continue;
        }
        const timeval sendTimeout{sendTimeoutSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        connection->lastActive = ++activity_;
        watchIdle(connection);
        connection->thread = std::thread([this, connection] { serve(connection); });
        connections_.push_back(connection);
    }
}

// With every slot taken, the connection idle the longest is closed, so the
// newest client is served; only when every one is being answered is there
// no room. A connection is only added when there is room, so one hang-up
// makes it. Called with connectionsMutex_ held.
bool ControlServer::makeRoom() {
    // Hung-up connections are on their way out and hold no slot.
    const auto open = std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->hungUp; });
    if (static_cast<size_t>(open) < maxConnections) return true;
    // Oldest first; one being answered (or already hung up) is passed over for the next.
    connections_.sort([](const auto& a, const auto& b) { return a->lastActive < b->lastActive; });
    return std::any_of(connections_.begin(), connections_.end(), [](const auto& c) { return c->hangUpIfIdle(); });
}

void ControlServer::pruneFinished() {
    std::list<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if ((*it)->finished) {
                finished.push_back(*it);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& connection : finished) {
        connection->thread.join();
        connection->close();
    }
}

void ControlServer::watchIdle(const std::shared_ptr<Connection>& connection) {
    std::weak_ptr<Connection> weak = connection;
    const unsigned long long seen = connection->requests;
    DispatchQueue::main().asyncAfter(idleTimeout, [weak, seen] {
        auto strong = weak.lock();
        if (strong && strong->requests == seen) strong->hangUp();
    });
}

void ControlServer::serve(const std::shared_ptr<Connection>& connection) {
    std::string buffer;
    char chunk[4096];
    while (!stopping_) {
        size_t newline;
        while ((newline = buffer.find('\n')) != std::string::npos && newline <= maxRequestBytes) {
            std::string line = buffer.substr(0, newline);
            buffer.erase(0, newline + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            if (!answer(connection, line)) {
                ::shutdown(connection->fd, SHUT_RDWR);
                connection->finished = true;
                return;
            }
        }
        if (buffer.size() > maxRequestBytes) {
            // A line this long is no request of ours; stop reading this peer.
            UnixSocket::sendLine(connection->fd, ControlDispatcher::error("request too long").dump());
            break;
        }
        ssize_t received = ::recv(connection->fd, chunk, sizeof chunk, 0);
        if (received < 0 && errno == EINTR) continue;
        if (received <= 0) break;
        buffer.append(chunk, static_cast<size_t>(received));
    }
    // Hang up now; the descriptor itself is closed when the thread is joined.
    ::shutdown(connection->fd, SHUT_RDWR);
    connection->finished = true;
}

bool ControlServer::answer(const std::shared_ptr<Connection>& connection, const std::string& line) {
    if (!connection->beginRequest()) return false;
    ++connection->requests;
    auto pending = std::make_shared<PendingReply>();
    dispatcher_.handle(line, [pending](const nlohmann::json& reply) {
        std::lock_guard lock(pending->mutex);
        pending->line = reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        pending->ready.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    // The main queue answers; look up now and then in case we are stopping.
    while (!pending->line) {
        if (stopping_) return false;
        pending->ready.wait_for(lock, std::chrono::milliseconds(100));
    }
    // Watched from before the reply leaves, so a client that has its answer
    // knows the idle clock is running.
    watchIdle(connection);
    const bool sent = UnixSocket::sendLine(connection->fd, *pending->line);
    connection->endRequest(++activity_);
    return sent;
}
