#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <curl/curl.h>

#include "net/DataResponse.h"
#include "net/HTTPRequest.h"
#include "net/ProxyDescription.h"

namespace net {

// One request in flight: its curl handle, what has arrived so far and the
// completion. Whoever finishes it first (the reply, the time-out or a cancel)
// owns the completion; the others do nothing.
class Transfer : public std::enable_shared_from_this<Transfer> {
public:
    // Takes the response by value: what was received moves into it, never copied.
    using Completion = std::function<void(DataResponse)>;

    // A reply body past this is no reply of the service; the transfer fails.
    static constexpr std::size_t maxReplyBytes = 16u << 20;
    // A body below this is parsed where it was read (the main loop, in the
    // app): up to here that costs less than a hop to a global queue and back
    // (bench/API's ParseReply). A larger one is parsed on a global queue, so
    // it never holds the loop.
    static constexpr std::size_t parsedInPlaceBelow = 16u << 10;
    // The name a global worker carries while it parses such a body, so a
    // look at the process's threads (top -H, a debugger) tells which it is.
    static constexpr const char* parsingThreadName = "reply parse";
    // What every request says about itself. The replies are JSON of a few
    // kilobytes: gzip is worth its cost; brotli or zstd would cost the server
    // more time than they save on the wire.
    static constexpr const char* userAgent = "CorvelVPN";
    static constexpr const char* acceptedEncodings = "gzip";

    Transfer(HTTPRequest request, const std::optional<ProxyDescription>& proxy, Completion completion);
    ~Transfer();
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;

    // Configures the handle and hands it to the engine, arming the time-out.
    void start();
    void cancel();

    // Engine side: the handle finished with code.
    void finishedInEngine(CURLcode code);
    CURL* handle() const { return easy_; }

private:
    static size_t onBody(char* data, size_t size, size_t count, void* self);
    static size_t onHeader(char* data, size_t size, size_t count, void* self);

    // What every transfer sets alike, once per handle.
    static void setSharedOptions(CURL* easy);
    std::optional<HTTPError> configure();
    bool claim();
    void timeOut();
    DataResponse makeResponse(CURLcode code);
    void deliverOnMain(DataResponse response);
    static void handToMain(Completion completion, DataResponse response);

    HTTPRequest request_;
    std::optional<ProxyDescription> proxy_;
    std::string trustedCA_;
    Completion completion_;
    std::atomic<bool> finished_{false};
    double startedAt_ = 0;

    CURL* easy_ = nullptr;
    curl_slist* headerList_ = nullptr;
    std::string url_;
    std::string body_;
    std::string received_;
    bool tooLarge_ = false;
    HTTPResponse response_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace net
