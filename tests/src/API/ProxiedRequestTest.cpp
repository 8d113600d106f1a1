#include <gtest/gtest.h>

#include "APIFixture.h"
#include "API/NetworkProxyService.h"
#include "API/Requests/GetMain.h"
#include "service/LoopbackProxy.h"

class ProxiedRequestTest : public APITest, public ::testing::WithParamInterface<LoopbackProxy::Kind> {
protected:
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
    EXPECT_TRUE(service()->requests("load.main").empty());
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxiedRequestTest,
                         ::testing::Values(LoopbackProxy::Kind::tinyproxy, LoopbackProxy::Kind::microsocks),
                         [](const auto& info) { return std::string(LoopbackProxy::programName(info.param)); });

TEST(NetworkProxyService, ProxyDescriptionFromTheSettings) {
    struct Case {
        const char* port;
        std::int64_t expected;
    };
    for (const auto& c : {Case{"8080", 8080}, Case{"08080", 8080}, Case{"80a", 443}, Case{"", 443}, Case{"+1080", 1080},
                          Case{"99999999999999999999", 443}})
        EXPECT_EQ(NetworkProxyService::proxyPort(c.port), c.expected) << c.port;
}

class ProxyHostTest : public CorvelTest {};

TEST_F(ProxyHostTest, BracketsOfAnIPv6AddressAreLeftToTheTransport) {
    ProxyManager manager;
    for (const auto& [server, host] : std::vector<std::pair<std::string, std::string>>{
             {"[::1]", "::1"}, {"[2001:db8::5]", "2001:db8::5"}, {"10.0.0.2", "10.0.0.2"}, {"proxy.test", "proxy.test"}}) {
        manager.setServer(server);
        EXPECT_EQ(NetworkProxyService::describeProxy(manager).host, host) << server;
    }
}
