/*
 * Creates sessions and starts each request as a Transfer carrying the session's proxy. It returns
 * a DataTask through which the caller can cancel that transfer.
 */
#include "net/HTTPSession.h"

#include "net/Transfer.h"
#include "net/TransferEngine.h"
#include "net/TrustStore.h"

namespace net {

std::shared_ptr<HTTPSession> HTTPSession::shared() {
    static auto session = std::make_shared<HTTPSession>();
    return session;
}

void HTTPSession::prepare() { TransferEngine::shared().prepareTrust(TrustStore::configuredCAFile()); }

HTTPSession::HTTPSession(std::optional<ProxyDescription> proxy) : proxy_(std::move(proxy)) {}

std::shared_ptr<DataTask> HTTPSession::dataTask(HTTPRequest request, Completion completion) const {
    auto transfer = std::make_shared<Transfer>(std::move(request), proxy_, std::move(completion));
    // Started before the handle exists. A request that fails configuration posts its error to the
    // main queue instead of returning it here.
    transfer->start();
    return std::make_shared<DataTask>(transfer);
}

}  // namespace net
