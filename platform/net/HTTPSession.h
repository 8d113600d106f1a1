#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "net/DataResponse.h"
#include "net/DataTask.h"
#include "net/HTTPRequest.h"
#include "net/ProxyDescription.h"

namespace net {

// A configuration under which requests run: direct, or through one proxy.
// Every session shares one connection pool, so replies to the same host reuse
// their connection. Completions run on the main queue.
class HTTPSession {
public:
    // Takes the response by value: what was received moves into it, never copied.
    using Completion = std::function<void(DataResponse)>;

    // The shared direct session, alive for the whole run.
    static std::shared_ptr<HTTPSession> shared();
    // Starts the transfer worker and has it build the trust store, so the
    // first request finds both ready. Returns at once; call it early.
    static void prepare();

    explicit HTTPSession(std::optional<ProxyDescription> proxy = std::nullopt);

    const std::optional<ProxyDescription>& proxy() const { return proxy_; }

    // Starts the request at once. The completion runs exactly once on the main
    // queue unless the task is cancelled first.
    std::shared_ptr<DataTask> dataTask(HTTPRequest request, Completion completion) const;

private:
    std::optional<ProxyDescription> proxy_;
};

}  // namespace net
