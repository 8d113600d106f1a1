#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "net/FormValue.h"
#include "net/HTTPError.h"
#include "net/HTTPMethod.h"
#include "net/HTTPSession.h"
#include "net/ProxyDescription.h"

class ProxyManager;

// Builds the HTTP session whose connections go through the user's proxy and
// sends single requests (the proxy check) through it.
class NetworkProxyService {
public:
    // The reply body (empty when none) or the transfer's error.
    using DataResult = std::variant<std::string, net::HTTPError>;
    using Completion = std::function<void(const DataResult&)>;

    static NetworkProxyService& shared();

    std::shared_ptr<net::HTTPSession> session() const;
    // Replaces the session by one through the proxy ProxyManager describes now.
    void makeProxySession();
    // Replaces the session by a direct one.
    void resetSession();
    // makeProxySession and the read of the new session as one step, so two
    // senders on different threads never see a half-replaced session.
    std::shared_ptr<net::HTTPSession> makeProxySessionAndGet();

    // One request through the session with a 10-second time-out, any HTTP
    // reply counting as a reply. The completion runs once, on the main queue.
    void request(const std::string& address, net::HTTPMethod method, const std::optional<net::FormParameters>& parameters,
                 const std::map<std::string, std::string>& headers, Completion completion);

    // The proxy a session is built on: port parsed by proxyPort(), SOCKS5 login
    // only when auth is on and both login and password are non-empty.
    static net::ProxyDescription describeProxy(const ProxyManager& manager);
    // Decimal with an optional sign, within 64 bits; 443 when empty or not a number.
    static std::int64_t proxyPort(const std::string& text);

private:
    NetworkProxyService() = default;
    static void deliverResult(const net::DataResponse& response, const Completion& completion);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<net::HTTPSession> session_;
};
