#include <gtest/gtest.h>

#include "APIFixture.h"
#include "API/NetworkProxyService.h"
#include "API/Requests/GetMain.h"
#include "service/LoopbackProxy.h"

class ProxiedRequestTest : public APITest, public ::testing::WithParamInterface<LoopbackProxy::Kind> {
protected:
    // Turns on both the stored switch and the manager's own flag, with auth on and a fixed login,
    // so only the password differs between tests.
    void useProxy(const LoopbackProxy& proxy, const std::string& password) {
        auto& settings = UserDefaultsHelper::shared();
        settings.setProxyEnabled(true);
        auto& manager = ProxyManager::shared();
        manager.setEnabledProxy(true);
        manager.setTypeProxy(GetParam() == LoopbackProxy::Kind::tinyproxy ? TypeProxy::https : TypeProxy::socks5);
        manager.setServer("127.0.0.1");
        manager.setPort(std::to_string(proxy.port()));
        manager.setAuth(true);
        manager.setLogin("alice");
        manager.setPassword(password);
    }
    void TearDown() override {
        ProxyManager::shared().reload();
        APITest::TearDown();
    }
};

TEST_P(ProxiedRequestTest, RequestsGoThroughTheUserProxy) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    useProxy(*proxy, "s3cret");
    auto result = call(API::Main::GetMain());
    ASSERT_TRUE(result && result->asSuccess()) << errorText(*result);
    const auto requests = service()->requests("load.main");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].peerAddress, "127.0.0.3");
    // The proxy login must not reach the service as an authorization header.
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST_P(ProxiedRequestTest, WrongLoginFailsAsProxyError) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    useProxy(*proxy, "wrong");
    auto result = call(API::Main::GetMain());
    ASSERT_TRUE(result && result->asFailure());
    EXPECT_EQ(result->asFailure()->error.kind(), RequestAppError::Case::proxyError) << errorText(*result);
    // A refused login means no request reaches the service at all.
    EXPECT_TRUE(service()->requests("load.main").empty());
}

TEST_P(ProxiedRequestTest, FailureReportTravelsThroughTheProxy) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    useProxy(*proxy, "s3cret");
    service()->fail("load.main", ServiceStandIn::Failure::jsonArray());
    auto result = call(API::Main::GetMain());
    ASSERT_TRUE(result && result->asFailure());
    ASSERT_TRUE(waitFor([] { return service()->requests("connect.back.error").size() == 1; }));
    const auto report = service()->requests("connect.back.error")[0];
    // The report is flagged reserve and comes from the relay's address, so it used the proxy as
    // well.
    EXPECT_TRUE(report.reserve);
    EXPECT_EQ(report.peerAddress, "127.0.0.3");
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxiedRequestTest,
                         ::testing::Values(LoopbackProxy::Kind::tinyproxy, LoopbackProxy::Kind::microsocks),
                         [](const auto& info) { return std::string(LoopbackProxy::programName(info.param)); });

TEST(NetworkProxyService, ProxyDescriptionFromTheSettings) {
    struct Case {
        const char* port;
        std::int64_t expected;
    };
    // Leading zeros and a leading plus are accepted, while trailing letters, an empty text or a
    // value too large to hold fall back to 443; for example "08080" gives 8080 and "80a" gives
    // 443.
    for (const auto& c : {Case{"8080", 8080}, Case{"08080", 8080}, Case{"80a", 443}, Case{"", 443}, Case{"+1080", 1080},
                          Case{"99999999999999999999", 443}})
        EXPECT_EQ(NetworkProxyService::proxyPort(c.port), c.expected) << c.port;
}

// Which session a request takes and whether it carries the proxy login: the
// stored switch picks the session, the proxy's own flags the login.
using ProxySwitchTest = APITest;

TEST_F(ProxySwitchTest, StoredSwitchPicksTheSessionAndTheProxyFlagsTheLogin) {
    if (!LoopbackProxy::isInstalled(LoopbackProxy::Kind::tinyproxy)) GTEST_SKIP() << "tinyproxy is not installed";
    auto relay = LoopbackProxy::start(LoopbackProxy::Kind::tinyproxy, "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(relay);
    struct Case {
        bool stored, enabled, auth;
        const char* arrivesFrom;  // "" when the proxy turns the request away
    };
    const Case cases[] = {
        {false, false, false, "127.0.0.1"}, {false, true, true, "127.0.0.1"}, {false, false, true, "127.0.0.1"},
        {false, true, false, "127.0.0.1"},  {true, true, true, "127.0.0.3"},  {true, false, true, ""},
        {true, true, false, ""},            {true, false, false, ""},
    };
    auto& proxy = ProxyManager::shared();
    proxy.setTypeProxy(TypeProxy::https);
    proxy.setServer("127.0.0.1");
    proxy.setPort(std::to_string(relay->port()));
    proxy.setLogin("alice");
    proxy.setPassword("s3cret");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kProxyEnabled " << c.stored << ", enabledProxy " << c.enabled << ", auth " << c.auth);
        service()->clearRequests();
        // Capture restarts for each case, so the retry line being waited for belongs to this case.
        StandardOutput::beginCapture();
        UserDefaultsHelper::shared().setProxyEnabled(c.stored);
        proxy.setEnabledProxy(c.enabled);
        proxy.setAuth(c.auth);
        std::optional<ApiResult> result;
        auto subscription = API::Main::GetMain().request().subscribe([&](const ApiResult& r) { result = r; });
        // A refusal with the proxy flag off is a transport failure: retried after a second.
        ASSERT_TRUE(waitFor([&] {
            const auto lines = StandardOutput::captured();
            return result || std::find(lines.begin(), lines.end(), "retry+1 1") != lines.end();
        }));
        // One second is the retry delay at attempt 0; for a case that succeeds, the result is
        // already there.
        env.advance(1);
        ASSERT_TRUE(result);
        const auto arrived = service()->requests("load.main");
        // An empty arrivesFrom marks a refused case.
        if (*c.arrivesFrom) {
            EXPECT_TRUE(result->asSuccess());
            ASSERT_EQ(arrived.size(), 1u);
            EXPECT_EQ(arrived[0].peerAddress, c.arrivesFrom);
        } else {
            EXPECT_FALSE(result->asSuccess());
            EXPECT_TRUE(arrived.empty());
        }
    }
    // Put back the shared manager's fields, which this test writes directly.
    proxy.reload();
}

class ProxyHostTest : public CorvelTest {};

// A local ProxyManager keeps the shared settings untouched; a bracketed IPv6 server loses its
// brackets in the host, and other hosts pass through unchanged.
TEST_F(ProxyHostTest, BracketsOfAnIPv6AddressAreLeftToTheTransport) {
    ProxyManager manager;
    for (const auto& [server, host] : std::vector<std::pair<std::string, std::string>>{
             {"[::1]", "::1"}, {"[2001:db8::5]", "2001:db8::5"}, {"10.0.0.2", "10.0.0.2"}, {"proxy.test", "proxy.test"}}) {
        manager.setServer(server);
        EXPECT_EQ(NetworkProxyService::describeProxy(manager).host, host) << server;
    }
}
