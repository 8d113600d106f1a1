#pragma once

#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control/ControlDispatcher.h"

// The app's control socket: a Unix stream socket (mode 0600, in the data
// root, which only we can enter) that takes one JSON request per line and
// answers each with one JSON line. Only processes of our own user are served;
// nothing is reachable from the network. Requests run on the main queue
// (ControlDispatcher); the socket is served on threads of its own.
class ControlServer {
public:
    explicit ControlServer(std::weak_ptr<ControlTarget> target, std::filesystem::path socketPath = defaultSocketPath());
    ~ControlServer();
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;

    // Paths::dataRoot()/control.sock
    static std::filesystem::path defaultSocketPath();

    // Binds and listens. False with a reason when the path is too long, is
    // not a socket, or another server already answers there.
    bool start(std::string* error = nullptr);
    // Stops taking requests, lets every reply already given go out, then
    // closes every connection and removes the socket file.
    void stop();
    const std::filesystem::path& socketPath() const { return socketPath_; }

    static constexpr size_t maxRequestBytes = 1 << 20;
    // Past this many open connections a new one closes the one idle the longest.
    static constexpr size_t maxConnections = 16;
    // A connection with no request for this long (on the run loop's clock) is
    // closed, so forgotten clients cannot hold every slot.
    static constexpr double idleTimeout = 60;
    // How long a reply may take to leave before its peer counts as stuck.
    static constexpr int sendTimeoutSeconds = 5;

private:
    struct Connection;
    void acceptLoop();
    void serve(const std::shared_ptr<Connection>& connection);
    bool answer(const std::shared_ptr<Connection>& connection, const std::string& line);
    bool makeRoom();
    void pruneFinished();
    static void watchIdle(const std::shared_ptr<Connection>& connection);

    ControlDispatcher dispatcher_;
    std::filesystem::path socketPath_;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<unsigned long long> activity_{0};
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::list<std::shared_ptr<Connection>> connections_;
};
