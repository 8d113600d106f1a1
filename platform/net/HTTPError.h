#pragma once

#include <optional>
#include <string>

namespace net {

// Why a transfer failed.
class HTTPError {
public:
    enum class Kind {
        timedOut,          // the request's time-out passed first
        invalidURL,        // the address does not form a usable https URL
        cannotConnect,     // refused, unreachable, no name
        proxyFailure,      // the proxy refused the tunnel or the login
        secureConnection,  // TLS failed, certificate not trusted included
        connectionLost,    // the peer closed or broke the connection mid-transfer
        unacceptableStatus,  // a reply outside 200-299 while validating
        replyTooLarge,     // the reply body passed Transfer::maxReplyBytes
        other,
    };

    HTTPError(Kind kind, std::string message, std::optional<long> statusCode = std::nullopt, int underlyingCode = 0);

    static HTTPError timedOut();
    static HTTPError unacceptableStatus(long statusCode);

    Kind kind() const { return kind_; }
    bool isTimeout() const { return kind_ == Kind::timedOut; }
    // The HTTP status the failure carries (the reply's, or the proxy's refusal), if any.
    std::optional<long> statusCode() const { return statusCode_; }
    // The transport library's own code, 0 when none.
    int underlyingCode() const { return underlyingCode_; }
    // Technical one-line description for logs and reports.
    std::string description() const;
    // Sentence for people.
    std::string localizedDescription() const;

private:
    Kind kind_;
    std::string message_;
    std::optional<long> statusCode_;
    int underlyingCode_;
};

}  // namespace net
