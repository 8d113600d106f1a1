#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "net/FormValue.h"

// The one-shot HTTP listener on 127.0.0.1 that receives the browser's
// redirect at the end of the authorization (RFC 8252, loopback interface).
// It answers only GET on its path carrying the expected state; the first such
// request is handed over, later ones are turned away. Stray requests (other
// paths, another state) get an error page and change nothing.
//
// Any local program can connect, so none can hold it up: every connection is
// served at once by one thread waiting on all of them, reads no more than a
// request head (a body is never read), and is closed when its head is not
// complete within readTimeout; past maxConnections the oldest is closed.
class LoopbackRedirectListener {
public:
    // Receives the redirect's query on the main queue, at most once.
    using Handler = std::function<void(const net::FormParameters& query)>;

    static constexpr std::size_t maxHeadBytes = 8 * 1024;
    static constexpr std::size_t maxConnections = 32;
    // Seconds on the scheduler's clock.
    static constexpr double readTimeout = 10;

    LoopbackRedirectListener(std::string path, std::string expectedState, Handler handler);
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds a free port on 127.0.0.1 and starts listening. False on failure.
    bool start();
    // Stops listening and closes every connection.
    void stop();
    // "http://127.0.0.1:<port><path>".
    std::string redirectURI() const;

private:
    struct Connection {
        int fd = -1;
        std::uint64_t id = 0;
        std::string head;
    };
    struct Wake;

    void run();
    // False when the process is out of descriptors for now.
    bool acceptConnections(std::list<Connection>& connections);
    // False once the connection is done with (answered or gone).
    bool readFrom(Connection& connection);
    // The whole reply to a complete request head.
    std::string answer(const std::string& head);
    static void close(std::list<Connection>& connections, std::list<Connection>::iterator connection);

    std::string path_;
    std::string expectedState_;
    Handler handler_;
    int listenFd_ = -1;
    int port_ = 0;
    std::shared_ptr<Wake> wake_;
    std::thread thread_;
    std::uint64_t nextId_ = 0;
    bool answered_ = false;  // the listener's thread only
};
