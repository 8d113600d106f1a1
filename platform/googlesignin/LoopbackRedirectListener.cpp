#include "googlesignin/LoopbackRedirectListener.h"

#include <httplib.h>

#include "foundation/DispatchQueue.h"

namespace {
void page(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}
}  // namespace

LoopbackRedirectListener::LoopbackRedirectListener(std::string path, std::string expectedState, Handler handler)
    : path_(std::move(path)), expectedState_(std::move(expectedState)), handler_(std::move(handler)) {}

LoopbackRedirectListener::~LoopbackRedirectListener() { stop(); }

bool LoopbackRedirectListener::start() {
    server_ = std::make_unique<httplib::Server>();
    // One browser, one request: a single worker, and no connection kept open
    // afterwards (a kept-alive connection would hold up stop() for seconds).
    server_->new_task_queue = [] { return new httplib::ThreadPool(1); };
    server_->set_keep_alive_max_count(1);
    server_->Get(path_, [this](const httplib::Request& request, httplib::Response& response) {
        if (request.get_param_value("state") != expectedState_) {
            page(response, 400, "This page does not belong to a sign-in in progress.");
            return;
        }
        if (answered_.exchange(true)) {
            page(response, 410, "This sign-in has already finished. You can close this tab.");
            return;
        }
        net::FormParameters query;
        for (const auto& [name, value] : request.params) query.emplace(name, value);
        const bool signedIn = request.has_param("code");
        page(response, 200,
             signedIn ? "Signed in. You can close this tab and go back to Corvel VPN."
                      : "Sign-in did not complete. You can close this tab and go back to Corvel VPN.");
        DispatchQueue::main().async([handler = handler_, query = std::move(query)] { handler(query); });
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        server_.reset();
        return false;
    }
    auto ended = std::make_shared<std::atomic<bool>>(false);
    thread_ = std::thread([server = server_.get(), ended] {
        server->listen_after_bind();
        ended->store(true);
    });
    // stop() only reaches a server that has entered its loop.
    while (!server_->is_running() && !ended->load()) std::this_thread::yield();
    return true;
}

void LoopbackRedirectListener::stop() {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

std::string LoopbackRedirectListener::redirectURI() const { return "http://127.0.0.1:" + std::to_string(port_) + path_; }
