/*
 * Runs each test twice: once through tinyproxy used as an https proxy, and once through microsocks
 * used as SOCKS5. A test is skipped when its program is not installed. Both proxies require the
 * login alice / s3cret. For SOCKS5 the login goes in the ProxyDescription; for https it goes in
 * the request's credential. The tests check that the request reaches the service only through the
 * proxy, and that no login header is passed on to the service. They also check that a wrong or
 * absent login is a proxyFailure and that one transfer's login is not reused by the next.
 */
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "net/HTTPSession.h"
#include "service/LoopbackProxy.h"

using net::DataResponse;
using net::HTTPError;
using net::ProxyDescription;

class ProxySessionTest : public ServiceFixture, public ::testing::WithParamInterface<LoopbackProxy::Kind> {
protected:
    std::optional<LoopbackProxy> startProxy() {
        auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.2");
        return proxy;
    }
    // No password: no login at all.
    ProxyDescription describe(const LoopbackProxy& proxy, const std::optional<std::string>& password) {
        ProxyDescription description;
        description.kind = GetParam() == LoopbackProxy::Kind::tinyproxy ? ProxyDescription::Kind::https : ProxyDescription::Kind::socks5;
        description.host = "127.0.0.1";
        description.port = proxy.port();
        // For an https proxy the login is not put here; send attaches it to the request instead.
        if (description.kind == ProxyDescription::Kind::socks5 && password) {
            description.username = "alice";
            description.password = password;
        }
        return description;
    }
    std::optional<DataResponse> send(const ProxyDescription& description, const std::optional<std::string>& password) {
        net::HTTPRequest request;
        request.url = service()->apiURL();
        request.parameters = acceptedForm();
        request.timeoutInterval = 5;
        if (description.kind == ProxyDescription::Kind::https && password) request.credential = net::URLCredential{"alice", *password};
        std::optional<DataResponse> result;
        // Each call builds its own HTTPSession for the given proxy, not the shared one.
        net::HTTPSession(description).dataTask(request, [&](const DataResponse& r) { result = r; });
        waitFor([&] { return result.has_value(); });
        return result;
    }
};

TEST_P(ProxySessionTest, RequestGoesThroughTheProxyAndTheLoginStaysWithIt) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = startProxy();
    ASSERT_TRUE(proxy) << "could not start " << LoopbackProxy::programName(GetParam());
    auto response = send(describe(*proxy, "s3cret"), "s3cret");
    ASSERT_TRUE(response);
    ASSERT_FALSE(response->error) << response->error->description();
    const auto requests = service()->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].peerAddress, "127.0.0.2");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
    // The login was used only by the proxy; neither login header reached the service.
    EXPECT_EQ(requests[0].headers.count("proxy-authorization"), 0u);
}

TEST_P(ProxySessionTest, WrongLoginIsAProxyFailure) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = startProxy();
    ASSERT_TRUE(proxy);
    auto response = send(describe(*proxy, "wrong"), "wrong");
    ASSERT_TRUE(response && response->error);
    EXPECT_EQ(response->error->kind(), HTTPError::Kind::proxyFailure) << response->error->description();
    // A rejected login stops the request at the proxy, so the service records nothing.
    EXPECT_TRUE(service()->requests().empty());
}

// Transfers take turns with a few kept handles: the next one through the
// proxy carries none of the last one's login.
TEST_P(ProxySessionTest, ALoginIsNotLentToTheNextTransfer) {
    if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
    auto proxy = startProxy();
    ASSERT_TRUE(proxy);
    auto withLogin = send(describe(*proxy, "s3cret"), "s3cret");
    ASSERT_TRUE(withLogin);
    ASSERT_FALSE(withLogin->error) << withLogin->error->description();
    auto without = send(describe(*proxy, std::nullopt), std::nullopt);
    ASSERT_TRUE(without && without->error);
    // The second transfer has no login, so it must fail even though the first one used a login
    // through the same proxy. Only the first request reaches the service.
    EXPECT_EQ(without->error->kind(), HTTPError::Kind::proxyFailure) << without->error->description();
    EXPECT_EQ(service()->requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxySessionTest,
                         ::testing::Values(LoopbackProxy::Kind::tinyproxy, LoopbackProxy::Kind::microsocks),
                         [](const auto& info) { return std::string(LoopbackProxy::programName(info.param)); });
