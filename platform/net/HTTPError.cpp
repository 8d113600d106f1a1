/*
 * Builds HTTPError values and renders them as text. description() gives a technical line from the
 * kind's name, the status, the library code and the message. localizedDescription() gives a
 * sentence chosen by kind.
 */
#include "net/HTTPError.h"

namespace net {

namespace {
// Names each kind for description(). The return after the switch covers a value outside the
// enumerators.
const char* kindName(HTTPError::Kind kind) {
    switch (kind) {
        case HTTPError::Kind::timedOut: return "timedOut";
        case HTTPError::Kind::invalidURL: return "invalidURL";
        case HTTPError::Kind::cannotConnect: return "cannotConnect";
        case HTTPError::Kind::proxyFailure: return "proxyFailure";
        case HTTPError::Kind::secureConnection: return "secureConnection";
        case HTTPError::Kind::connectionLost: return "connectionLost";
        case HTTPError::Kind::unacceptableStatus: return "unacceptableStatus";
        case HTTPError::Kind::replyTooLarge: return "replyTooLarge";
        case HTTPError::Kind::other: return "other";
    }
    return "other";
}
}  // namespace

HTTPError::HTTPError(Kind kind, std::string message, std::optional<long> statusCode, int underlyingCode)
    : kind_(kind), message_(std::move(message)), statusCode_(statusCode), underlyingCode_(underlyingCode) {}

// Carries no status and no library code, so description() shows only the kind and this message.
HTTPError HTTPError::timedOut() { return HTTPError(Kind::timedOut, "the request timed out"); }

HTTPError HTTPError::unacceptableStatus(long statusCode) {
    // E.g. 404 gives "status 404 is outside 200-299" and keeps 404 as the status code.
    return HTTPError(Kind::unacceptableStatus, "status " + std::to_string(statusCode) + " is outside 200-299", statusCode);
}

// E.g. unacceptableStatus(404) reads "HTTPError.unacceptableStatus status=404: status 404 is
// outside 200-299". A library code of 0 and an empty message are left out.
std::string HTTPError::description() const {
    std::string text = std::string("HTTPError.") + kindName(kind_);
    if (statusCode_) text += " status=" + std::to_string(*statusCode_);
    if (underlyingCode_ != 0) text += " code=" + std::to_string(underlyingCode_);
    if (!message_.empty()) text += ": " + message_;
    return text;
}

std::string HTTPError::localizedDescription() const {
    switch (kind_) {
        case Kind::timedOut: return "The request timed out.";
        case Kind::invalidURL: return "The address of the server is not valid.";
        case Kind::cannotConnect: return "Could not connect to the server.";
        case Kind::proxyFailure:
            // A proxy's refusal carries its CONNECT status, so the sentence names it when it is
            // present.
            return statusCode_ ? "The proxy refused the connection (status " + std::to_string(*statusCode_) + ")."
                               : std::string("Could not connect through the proxy.");
        case Kind::secureConnection: return "A secure connection to the server could not be made.";
        case Kind::connectionLost: return "The network connection was lost.";
        case Kind::unacceptableStatus:
            // value_or(0) keeps the sentence whole for an error of this kind that was built
            // without a status.
            return "The server answered with status " + std::to_string(statusCode_.value_or(0)) + ".";
        case Kind::replyTooLarge: return "The server's reply is too large.";
        // Kind::other falls through to the line after the switch, which repeats the raw message.
        case Kind::other: break;
    }
    return "The request failed: " + message_ + ".";
}

}  // namespace net
