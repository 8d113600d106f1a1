#include "netns/NamespaceHttpHost.h"

#include <httplib.h>

#include <atomic>
#include <future>
#include <thread>

#include "netns/NamespaceScope.h"

NamespaceHttpHost::NamespaceHttpHost(const std::string& netns, const std::string& address, int port, std::string body)
    : server_(std::make_unique<httplib::Server>()), url_("http://" + address + ":" + std::to_string(port) + "/") {
    server_->Get(".*", [body](const httplib::Request&, httplib::Response& response) {
        response.set_content(body, "text/plain");
    });
    std::promise<bool> bound;
    auto boundResult = bound.get_future();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The listening socket, and the server's workers, are made on a thread inside the namespace.
    thread_ = std::thread([this, netns, address, port, &bound, ended] {
        NamespaceScope scope(netns);
        if (!scope.entered() || !server_->bind_to_port(address, port)) {
            ended->store(true);
            bound.set_value(false);
            return;
        }
        bound.set_value(true);
        server_->listen_after_bind();
        ended->store(true);
    });
    listening_ = boundResult.get();
    // stop() only reaches a server that has entered its loop: a host made and
    // dropped at once would otherwise listen on and hold its destructor for good.
    while (listening_ && !server_->is_running() && !ended->load()) std::this_thread::yield();
}

NamespaceHttpHost::~NamespaceHttpHost() {
    server_->stop();
    if (thread_.joinable()) thread_.join();
}
