/*
 * Keeps one process-wide HTTP session behind a recursive lock and rebuilds it from ProxyManager's
 * current fields, either direct or through a SOCKS5 or HTTPS proxy. describeProxy turns the
 * manager's strings into a transport description, using proxyPort for the port text. request sends
 * one call through whatever session is current, building a direct one first when none exists, and
 * deliverResult hands the body or the error to the completion. makeProxySession and
 * makeProxySessionAndGet hold the lock while calling methods that take it again, which works only
 * because the mutex is recursive.
 */
#include "API/NetworkProxyService.h"

#include <cerrno>
#include <cstdlib>

#include "API/ProxyManager.h"

NetworkProxyService& NetworkProxyService::shared() {
    // Allocated once and never deleted, so it stays usable even while other statics are destroyed
    // at exit.
    static NetworkProxyService* service = new NetworkProxyService();  // lives for the whole run
    return *service;
}

std::shared_ptr<net::HTTPSession> NetworkProxyService::session() const {
    std::lock_guard lock(mutex_);
    return session_;
}

std::int64_t NetworkProxyService::proxyPort(const std::string& text) {
    constexpr std::int64_t fallback = 443;
    if (text.empty()) return fallback;
    // Accepts one leading sign and then only ASCII digits, checked before strtoll so that text
    // like "80a" or " 80", which strtoll would partly accept, falls back to 443. Examples: "8080"
    // gives 8080, "+" or "" gives 443, "-1" gives -1.
    size_t digitsAt = (text[0] == '+' || text[0] == '-') ? 1 : 0;
    if (digitsAt == text.size()) return fallback;
    for (size_t i = digitsAt; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return fallback;
    // errno is cleared first so an ERANGE left by an earlier call is not taken for an overflow
    // here; twenty nines overflow and give 443.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE) return fallback;
    return value;
}

net::ProxyDescription NetworkProxyService::describeProxy(const ProxyManager& manager) {
    net::ProxyDescription proxy;
    proxy.kind = manager.typeProxy() == TypeProxy::socks5 ? net::ProxyDescription::Kind::socks5
                                                          : net::ProxyDescription::Kind::https;
    proxy.host = manager.server();
    // The user writes an IPv6 address in brackets; the transport adds its own.
    if (proxy.host.size() > 2 && proxy.host.front() == '[' && proxy.host.back() == ']') proxy.host = proxy.host.substr(1, proxy.host.size() - 2);
    proxy.port = proxyPort(manager.port());
    // Only SOCKS5 descriptions carry the login; request() and RequestSender::send set a credential
    // on each request instead.
    if (proxy.kind == net::ProxyDescription::Kind::socks5 && manager.auth()) {
        const std::string login = manager.login();
        const std::string password = manager.password();
        if (!login.empty() && !password.empty()) {
            proxy.username = login;
            proxy.password = password;
        }
    }
    return proxy;
}

void NetworkProxyService::resetSession() {
    std::lock_guard lock(mutex_);
    session_ = std::make_shared<net::HTTPSession>();
}

void NetworkProxyService::makeProxySession() {
    std::lock_guard lock(mutex_);
    // resetSession locks mutex_ again on this thread; the direct session it makes is replaced at
    // once by the proxied one.
    resetSession();
    session_ = std::make_shared<net::HTTPSession>(describeProxy(ProxyManager::shared()));
}

std::shared_ptr<net::HTTPSession> NetworkProxyService::makeProxySessionAndGet() {
    std::lock_guard lock(mutex_);
    makeProxySession();
    return session_;
}

void NetworkProxyService::request(const std::string& address, net::HTTPMethod method,
                                  const std::optional<net::FormParameters>& parameters,
                                  const std::map<std::string, std::string>& headers, Completion completion) {
    // Read once under the lock; a session swapped in afterwards does not affect this transfer.
    auto current = session();
    if (!current) {
        // Callers build the session first; without one the request goes direct.
        resetSession();
        current = session();
    }
    net::HTTPRequest request;
    request.method = method;
    request.url = address;
    request.parameters = parameters;
    request.headers = headers;
    request.timeoutInterval = 10;
    // With status validation off, a 4xx or 5xx reply still arrives as data, not as an error.
    request.validateStatus = false;
    auto& proxy = ProxyManager::shared();
    if (proxy.auth()) {
        const std::string login = proxy.login();
        const std::string password = proxy.password();
        if (!login.empty() && !password.empty()) request.credential = net::URLCredential{login, password};
    }
    // The completion is moved into the callback, so it lives until the transfer answers.
    current->dataTask(request, [completion = std::move(completion)](const net::DataResponse& response) {
        deliverResult(response, completion);
    });
}

void NetworkProxyService::deliverResult(const net::DataResponse& response, const Completion& completion) {
    if (!completion) return;
    // An error wins over any body; a reply with no body gives an empty string.
    if (response.error)
        completion(DataResult(*response.error));
    else
        completion(DataResult(response.data.value_or(std::string{})));
}
