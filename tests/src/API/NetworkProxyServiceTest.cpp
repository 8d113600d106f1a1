/*
 * Tests the shared NetworkProxyService session that the settings' proxy check uses, sending one
 * signed "proxy.test" form per case and recording its single completion. Each case first writes
 * the proxy fields on the shared ProxyManager through setProxy, then calls makeProxySession so the
 * session takes them up; TearDown reloads the manager and resets the session so no case inherits a
 * proxy. A local ChallengingProxy refuses every tunnel and keeps the Proxy-Authorization header
 * each attempt carried, while LoopbackProxy relays run real proxy programs. The cases cover reply
 * bodies, the ten-second give-up, when the login is offered and what the session's proxy
 * description holds.
 */
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "APIFixture.h"
#include "API/APIAddress.h"
#include "API/NetworkProxyService.h"
#include "API/RequestValues.h"
#include "foundation/DispatchQueue.h"
#include "service/LoopbackProxy.h"

using Failure = ServiceStandIn::Failure;

namespace {
// Filled in by the callback built in send(): completions counts deliveries, so a second delivery
// shows up as 2, and result holds whichever alternative of DataResult arrived.
struct CheckOutcome {
    int completions = 0;
    bool onMain = false;
    std::optional<NetworkProxyService::DataResult> result;

    // Returns null both when no result has arrived and when the result is an error, so callers
    // test this before dereferencing it.
    const std::string* body() const { return result ? std::get_if<std::string>(&*result) : nullptr; }
    const net::HTTPError* error() const { return result ? std::get_if<net::HTTPError>(&*result) : nullptr; }
};

struct ProxySettings {
    bool enabled;
    bool auth;
    std::string login, password;
};

// An HTTP proxy that turns every tunnel away with a Basic challenge and keeps
// the login each attempt offered ("" for none): what the client sends a proxy,
// which no real proxy here shows.
class ChallengingProxy {
public:
    // Binding port 0 on loopback lets the system pick a free port, which getsockname then reads
    // back; if any of the three calls fails, port_ stays 0, which the test checks with ASSERT_GT.
    ChallengingProxy() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) == 0 && listen(listener_, 8) == 0 &&
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
        // The thread starts last, so listener_ and port_ are already set when serve() begins
        // accepting.
        thread_ = std::thread([this] { serve(); });
    }
    // The listener is closed only after the thread has joined, so serve() is never left blocked on
    // a descriptor that has been released.
    ~ChallengingProxy() {
        shutdown(listener_, SHUT_RDWR);  // wakes accept()
        thread_.join();
        close(listener_);
    }
    int port() const { return port_; }
    std::vector<std::string> offered() const {
        std::lock_guard lock(mutex_);
        return offered_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        offered_.clear();
    }

private:
    void serve() {
        static constexpr char refusal[] =
            "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"corvel\"\r\n"
            "Content-Length: 0\r\nConnection: close\r\n\r\n";
        // Each accepted connection is closed by the loop's increment; the loop ends when accept
        // fails, which is what the destructor's shutdown causes.
        for (int client; (client = accept(listener_, nullptr, nullptr)) >= 0; close(client)) {
            std::string head;
            char buffer[1024];
            // Reads only up to the blank line that ends the request head, or until the peer closes
            // or errors; any body is never read.
            while (head.find("\r\n\r\n") == std::string::npos) {
                const auto received = recv(client, buffer, sizeof buffer, 0);
                if (received <= 0) break;
                head.append(buffer, static_cast<size_t>(received));
            }
            const std::string field = "\r\nProxy-Authorization: ";
            const auto at = head.find(field);
            std::lock_guard lock(mutex_);
            // The value runs from just after "Proxy-Authorization: " to the next CRLF, searched
            // from at + 2 so the CRLF at the start of the field itself is skipped; a head without
            // the field records "".
            offered_.push_back(at == std::string::npos ? "" : head.substr(at + field.size(), head.find("\r\n", at + 2) - at - field.size()));
            // The size drops the array's terminating NUL; MSG_NOSIGNAL keeps a client that has
            // already hung up from raising SIGPIPE in the test process.
            send(client, refusal, sizeof refusal - 1, MSG_NOSIGNAL);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> offered_;
};

// Writes every field on the shared ProxyManager with the server fixed to loopback; nothing reaches
// the session until makeProxySession is called.
void setProxy(TypeProxy type, int port, const ProxySettings& settings) {
    auto& proxy = ProxyManager::shared();
    proxy.setTypeProxy(type);
    proxy.setServer("127.0.0.1");
    proxy.setPort(std::to_string(port));
    proxy.setEnabledProxy(settings.enabled);
    proxy.setAuth(settings.auth);
    proxy.setLogin(settings.login);
    proxy.setPassword(settings.password);
}
}  // namespace

// Single requests through NetworkProxyService's session, as the settings' proxy check sends them.
class NetworkProxyServiceTest : public APITest {
protected:
    // Reload and resetSession come before the base TearDown so that proxy changes made by a case
    // do not reach the next test.
    void TearDown() override {
        ProxyManager::shared().reload();
        NetworkProxyService::shared().resetSession();
        APITest::TearDown();
    }
    // Builds and signs the proxy-check form, then returns at once; the outcome is shared so the
    // callback can still write to it after this frame has returned.
    std::shared_ptr<CheckOutcome> send() {
        net::FormParameters form{{"method", std::string("proxy.test")}, {"device_id", RequestValues::deviceId()},
                                 {"device_token", std::string()},       {"proxy_ip", std::string("127.0.0.1")},
                                 {"proxy_port", std::string("1080")},    {"proxy_type", std::string("socks5")},
                                 {"proxy_auth", false},                  {"proxy_status", true}};
        RequestValues::sign(form);
        auto outcome = std::make_shared<CheckOutcome>();
        NetworkProxyService::shared().request(apiBaseURL(), net::HTTPMethod::post, form, {},
                                              [outcome](const NetworkProxyService::DataResult& result) {
                                                  ++outcome->completions;
                                                  outcome->onMain = isMainThread();
                                                  outcome->result = result;
                                              });
        return outcome;
    }
    // After the first completion, runUntilIdle drains queued work so that any second delivery
    // would also be counted before the checks run.
    std::shared_ptr<CheckOutcome> sendAndWait() {
        auto outcome = send();
        waitFor([&] { return outcome->completions > 0; });
        env.runUntilIdle();
        return outcome;
    }
};

// Any HTTP reply, status 500 included, must arrive as a body string rather than an error; for
// example, the 200 with an empty body gives "".
TEST_F(NetworkProxyServiceTest, AnyHTTPReplyIsASuccessWithItsBody) {
    struct Case {
        const char* name;
        std::optional<Failure> reply;
        std::string body;
    };
    const Case cases[] = {
        {"the service's reply", std::nullopt, R"({"status":"ok"})"},
        {"status 500 with a body", Failure::httpStatus(500, "gateway says no"), "gateway says no"},
        {"no body", Failure::httpStatus(200, ""), ""},
    };
    // Starts from a session with no proxy, so requests go straight to the service.
    NetworkProxyService::shared().resetSession();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service()->clearFailures();
        if (c.reply) service()->fail("proxy.test", *c.reply);
        auto outcome = sendAndWait();
        ASSERT_TRUE(outcome->body()) << (outcome->error() ? outcome->error()->description() : "no result");
        EXPECT_EQ(*outcome->body(), c.body);
        EXPECT_EQ(outcome->completions, 1);
        EXPECT_TRUE(outcome->onMain);
    }
}

TEST_F(NetworkProxyServiceTest, GivesUpAfterTenSecondsWithOneFailure) {
    NetworkProxyService::shared().resetSession();
    service()->fail("proxy.test", Failure::delay(60));
    auto outcome = send();
    // The clock only starts to matter once the request has reached the service, so the test waits
    // for that before advancing.
    ASSERT_TRUE(waitFor([] { return service()->requests("proxy.test").size() == 1; }));
    // At 9.99 s nothing has completed; the next 0.01 s reaches the ten-second limit and delivers
    // the time-out.
    env.advance(9.99);
    EXPECT_EQ(outcome->completions, 0);
    env.advance(0.01);
    ASSERT_TRUE(outcome->error());
    EXPECT_TRUE(outcome->error()->isTimeout());
    EXPECT_TRUE(outcome->onMain);
    service()->clearFailures();  // the held reply goes now, to a request that has ended
    env.advance(60);
    // The late reply after the time-out does not add a second completion.
    EXPECT_EQ(outcome->completions, 1);
}

// The login goes with the request only when auth is on and both texts are
// set, whatever the proxy switch says.
TEST_F(NetworkProxyServiceTest, LoginIsOfferedOnlyWithAuthAndBothTexts) {
    // This proxy refuses everything, so each case ends in an error; what is checked is the login
    // header that the last connection carried.
    ChallengingProxy proxy;
    ASSERT_GT(proxy.port(), 0);
    struct Case {
        const char* name;
        ProxySettings settings;
        const char* login;  // "" for none
    };
    const Case cases[] = {
        {"auth with login and password", {true, true, "alice", "s3cret"}, "Basic YWxpY2U6czNjcmV0"},
        {"proxy switch off", {false, true, "alice", "s3cret"}, "Basic YWxpY2U6czNjcmV0"},
        {"auth off", {true, false, "alice", "s3cret"}, ""},
        {"empty password", {true, true, "alice", ""}, ""},
        {"empty login", {true, true, "", "s3cret"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proxy.clear();
        // The proxy type is https, so the client tunnels through ChallengingProxy as an HTTP proxy
        // and sends the header it is checked for.
        setProxy(TypeProxy::https, proxy.port(), c.settings);
        NetworkProxyService::shared().makeProxySession();
        auto outcome = sendAndWait();
        EXPECT_TRUE(outcome->error());
        EXPECT_EQ(outcome->completions, 1);
        const auto offered = proxy.offered();
        // There must be at least one connection; back() is the one the case's request made, since
        // clear() emptied the list beforehand.
        ASSERT_FALSE(offered.empty());
        EXPECT_EQ(offered.back(), c.login);
    }
}

// Parameterised over the loopback proxy programs, reusing the proxy-check fixture and its
// TearDown.
class ProxyCheckThroughProxyTest : public NetworkProxyServiceTest, public ::testing::WithParamInterface<LoopbackProxy::Kind> {};

// The same rule through real proxies: only a proper login gets through.
TEST_P(ProxyCheckThroughProxyTest, OnlyAProperLoginGetsThrough) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto relay = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(relay);
    // tinyproxy is driven as an https proxy and microsocks as socks5.
    const auto type = GetParam() == LoopbackProxy::Kind::tinyproxy ? TypeProxy::https : TypeProxy::socks5;
    struct Case {
        const char* name;
        ProxySettings settings;
        bool passes;
    };
    const Case cases[] = {
        {"auth with login and password", {true, true, "alice", "s3cret"}, true},
        {"proxy switch off", {false, true, "alice", "s3cret"}, true},
        {"auth off", {true, false, "alice", "s3cret"}, false},
        {"empty password", {true, true, "alice", ""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service()->clearRequests();
        setProxy(type, relay->port(), c.settings);
        NetworkProxyService::shared().makeProxySession();
        auto outcome = sendAndWait();
        ASSERT_EQ(outcome->completions, 1);
        EXPECT_TRUE(outcome->onMain);
        const auto arrived = service()->requests("proxy.test");
        if (c.passes) {
            ASSERT_TRUE(outcome->body()) << (outcome->error() ? outcome->error()->description() : "no result");
            ASSERT_EQ(arrived.size(), 1u);
            EXPECT_EQ(arrived[0].peerAddress, "127.0.0.3");
        } else {
            EXPECT_TRUE(outcome->error());
            EXPECT_TRUE(arrived.empty());
        }
    }
}

// Each instance is named after its proxy program, so a skipped or failing run names the program.
INSTANTIATE_TEST_SUITE_P(Proxies, ProxyCheckThroughProxyTest,
                         ::testing::Values(LoopbackProxy::Kind::tinyproxy, LoopbackProxy::Kind::microsocks),
                         [](const auto& info) { return std::string(LoopbackProxy::programName(info.param)); });

// Reads the session's proxy description directly, with no request sent; the https case never
// carries a username or password there, even with auth on and both texts set.
TEST_F(NetworkProxyServiceTest, SessionProxyCarriesASocksLoginOnlyWithAuthAndBothTexts) {
    using Kind = net::ProxyDescription::Kind;
    struct Case {
        const char* name;
        TypeProxy type;
        ProxySettings settings;
        Kind kind;
        bool login;
    };
    const Case cases[] = {
        {"https never", TypeProxy::https, {true, true, "alice", "s3cret"}, Kind::https, false},
        {"socks5 with both", TypeProxy::socks5, {false, true, "alice", "s3cret"}, Kind::socks5, true},
        {"socks5 with an empty password", TypeProxy::socks5, {true, true, "alice", ""}, Kind::socks5, false},
        {"socks5 with auth off", TypeProxy::socks5, {true, false, "alice", "s3cret"}, Kind::socks5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setProxy(c.type, 8080, c.settings);
        NetworkProxyService::shared().makeProxySession();
        const auto session = NetworkProxyService::shared().session();
        const auto& proxy = session->proxy();
        ASSERT_TRUE(proxy);
        EXPECT_EQ(proxy->kind, c.kind);
        EXPECT_EQ(proxy->host, "127.0.0.1");
        EXPECT_EQ(proxy->port, 8080);
        // The username and password are present together or absent together, and only in the
        // socks5 cases that have auth on and both texts set.
        EXPECT_EQ(proxy->username.has_value(), c.login);
        EXPECT_EQ(proxy->password.has_value(), c.login);
        if (c.login) {
            EXPECT_EQ(*proxy->username + ":" + *proxy->password, "alice:s3cret");
        }
    }
    NetworkProxyService::shared().resetSession();
    // After resetSession the session has no proxy description at all.
    EXPECT_FALSE(NetworkProxyService::shared().session()->proxy());
}
