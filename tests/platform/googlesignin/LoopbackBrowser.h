#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "foundation/DispatchQueue.h"
#include "net/HTTPSession.h"
#include "uikit/URLOpener.h"

// The system browser in tests: opens a page with the app's own HTTP client
// (verified TLS) and follows a redirect once, as a browser does at the end of
// an authorization; so the issuer's page leads straight to the app's loopback
// listener. Main queue only.
class LoopbackBrowser final : public URLOpener {
public:
    ~LoopbackBrowser() override {
        for (auto& thread : threads) thread.join();
    }

    // false: the person closes the browser without going on.
    bool follows = true;
    // false: there is no browser to open (xdg-open fails).
    bool starts = true;

    void open(const URL& url, Handed handed) override {
        opened.push_back(url.absoluteString());
        if (starts && follows) visit(url.absoluteString());
        if (handed) handed(starts);
    }

    // Loads url and follows one redirect; the last page's answer is kept.
    void visit(const std::string& url) {
        ++pending;
        if (url.starts_with("http://")) {
            getPlain(url);
            return;
        }
        get(url, [this](const net::DataResponse& response) {
            if (auto next = redirectTarget(response)) {
                redirects.push_back(*next);
                if (next->starts_with("http://")) {
                    getPlain(*next);
                    return;
                }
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
    // The loopback listener speaks plain http, which the app's client refuses
    // and a browser does not: this leg runs on libcurl directly, off the main
    // loop, since the listener may need the main loop to answer.
    void getPlain(const std::string& url) {
        threads.emplace_back([url, alive = std::weak_ptr<LoopbackBrowser*>(self)] {
            std::string body;
            long status = 0;
            CURL* easy = curl_easy_init();
            curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
            curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http");
            curl_easy_setopt(easy, CURLOPT_TIMEOUT, 10L);
            curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
            curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* sink) {
                static_cast<std::string*>(sink)->append(data, size * count);
                return size * count;
            });
            const bool answered = curl_easy_perform(easy) == CURLE_OK;
            if (answered) curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_easy_cleanup(easy);
            DispatchQueue::main().async([alive, answered, status, body = std::move(body)] {
                auto browser = alive.lock();
                if (!browser) return;
                (*browser)->lastStatus = answered ? std::optional(status) : std::nullopt;
                (*browser)->lastPage = body;
                --(*browser)->pending;
            });
        });
    }
    void land(const net::DataResponse& response) {
        lastStatus = response.response ? std::optional(response.response->statusCode) : std::nullopt;
        lastPage = response.data.value_or("");
        --pending;
    }

    int pending = 0;
    std::vector<std::shared_ptr<net::DataTask>> tasks;
    std::vector<std::thread> threads;
    std::shared_ptr<LoopbackBrowser*> self = std::make_shared<LoopbackBrowser*>(this);
};
