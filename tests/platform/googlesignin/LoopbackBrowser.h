#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "net/HTTPSession.h"
#include "uikit/URLOpener.h"

// The system browser in tests: opens a page with the app's own HTTP client
// (verified TLS) and follows a redirect once, as a browser does at the end of
// an authorization; so the issuer's page leads straight to the app's loopback
// listener. Main queue only.
class LoopbackBrowser final : public URLOpener {
public:
    // false: the person closes the browser without going on.
    bool follows = true;

    bool open(const URL& url) override {
        opened.push_back(url.absoluteString());
        if (follows) visit(url.absoluteString());
        return true;
    }

    // Loads url and follows one redirect; the last page's answer is kept.
    void visit(const std::string& url) {
        ++pending;
        get(url, [this](const net::DataResponse& response) {
            if (auto next = redirectTarget(response)) {
                redirects.push_back(*next);
                get(*next, [this](const net::DataResponse& landed) { land(landed); });
                return;
            }
            land(response);
        });
    }

    bool idle() const { return pending == 0; }

    std::vector<std::string> opened;
    std::vector<std::string> redirects;
    std::optional<long> lastStatus;
    std::string lastPage;

private:
    static std::optional<std::string> redirectTarget(const net::DataResponse& response) {
        if (!response.response || response.response->statusCode / 100 != 3) return std::nullopt;
        auto found = response.response->headers.find("location");
        if (found == response.response->headers.end()) return std::nullopt;
        return found->second;
    }
    void get(const std::string& url, net::HTTPSession::Completion completion) {
        net::HTTPRequest request;
        request.method = net::HTTPMethod::get;
        request.url = url;
        request.validateStatus = false;
        request.timeoutInterval = 10;
        tasks.push_back(net::HTTPSession::shared()->dataTask(request, std::move(completion)));
    }
    void land(const net::DataResponse& response) {
        lastStatus = response.response ? std::optional(response.response->statusCode) : std::nullopt;
        lastPage = response.data.value_or("");
        --pending;
    }

    int pending = 0;
    std::vector<std::shared_ptr<net::DataTask>> tasks;
};
