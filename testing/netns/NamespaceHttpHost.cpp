#include "netns/NamespaceHttpHost.h"

#include <httplib.h>

#include <future>

#include "netns/NamespaceScope.h"

NamespaceHttpHost::NamespaceHttpHost(const std::string& netns, const std::string& address, int port, std::string body)
    : server_(std::make_unique<httplib::Server>()), url_("http://" + address + ":" + std::to_string(port) + "/") {
    server_->Get(".*", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/plain");
    });
    std::promise<bool> bound;
    auto boundResult = bound.get_future();
    // The listening socket, and the server's workers, are made on a thread inside the namespace.
    thread_ = std::thread([this, netns, address, port, &bound] {
        NamespaceScope scope(netns);
        if (!scope.entered() || !server_->bind_to_port(address, port)) {
            bound.set_value(false);
            return;
        }
        bound.set_value(true);
        server_->listen_after_bind();
    });
    listening_ = boundResult.get();
}

NamespaceHttpHost::~NamespaceHttpHost() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}
