#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/FormValue.h"

namespace httplib {
class Server;
}

// The one-shot HTTP listener on 127.0.0.1 that receives the browser's
// redirect at the end of the authorization (RFC 8252, loopback interface).
// It answers only GET on its path carrying the expected state; the first such
// request is handed over, later ones are turned away. Stray requests (other
// paths, another state) get an error page and change nothing.
class LoopbackRedirectListener {
public:
    // Receives the redirect's query on the main queue, at most once.
    using Handler = std::function<void(const net::FormParameters& query)>;

    LoopbackRedirectListener(std::string path, std::string expectedState, Handler handler);
    ~LoopbackRedirectListener();
    LoopbackRedirectListener(const LoopbackRedirectListener&) = delete;
    LoopbackRedirectListener& operator=(const LoopbackRedirectListener&) = delete;

    // Binds a free port on 127.0.0.1 and starts listening. False on failure.
    bool start();
    // Stops listening; waits for a request being answered to finish.
    void stop();
    // "http://127.0.0.1:<port><path>".
    std::string redirectURI() const;

private:
    std::string path_;
    std::string expectedState_;
    Handler handler_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<bool> answered_{false};
};
