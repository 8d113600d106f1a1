#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

// A small HTTP host inside a named network namespace that answers every GET
// with 200 and its body. It listens on one address of that namespace, so it
// is reached only by a route to that address.
class NamespaceHttpHost {
public:
    NamespaceHttpHost(const std::string& netns, const std::string& address, int port, std::string body);
    ~NamespaceHttpHost();
    NamespaceHttpHost(const NamespaceHttpHost&) = delete;
    NamespaceHttpHost& operator=(const NamespaceHttpHost&) = delete;

    bool listening() const { return listening_; }
    // "http://<address>:<port>/".
    const std::string& url() const { return url_; }

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    bool listening_ = false;
    std::string url_;
};
