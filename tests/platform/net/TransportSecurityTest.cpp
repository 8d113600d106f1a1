// A server whose certificate does not hold up is never talked to: not
// directly, and not through either kind of proxy.
#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "net/HTTPSession.h"
#include "service/LoopbackProxy.h"

using net::DataResponse;
using net::HTTPError;
using Certificate = ServiceStandIn::Certificate;

namespace {
// The path a request takes to the impostor server.
enum class Route { direct, httpsProxy, socks5Proxy };

// Builds the readable parameter names for generated test names. Valid falls out of the switch and
// reaches the return after it.
std::string name(Certificate certificate) {
    switch (certificate) {
        case Certificate::wrongHost: return "WrongHostName";
        case Certificate::expired: return "Expired";
        case Certificate::unknownCA: return "UnknownCA";
        case Certificate::valid: break;
    }
    return "Valid";
}

std::string name(Route route) {
    switch (route) {
        case Route::direct: return "Direct";
        case Route::httpsProxy: return "ThroughHTTPSProxy";
        case Route::socks5Proxy: return "ThroughSOCKS5Proxy";
    }
    // Reached only for a value outside the three enumerators.
    return "";
}
}  // namespace

// Each parameter pairs a bad certificate with a route.
class TransportSecurityTest : public ServiceFixture, public ::testing::WithParamInterface<std::tuple<Certificate, Route>> {
protected:
    // Shows the certificate under test, with the test CA trusted as for the good one.
    std::unique_ptr<ServiceStandIn> impostor() {
        auto server = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, stateDir(), {}, {}, std::get<0>(GetParam())});
        EXPECT_TRUE(server->start());
        return server;
    }
};

TEST_P(TransportSecurityTest, RefusesTheConnection) {
    const Route route = std::get<1>(GetParam());
    // Picked for every route but used only for the two proxy routes.
    const auto kind = route == Route::httpsProxy ? LoopbackProxy::Kind::tinyproxy : LoopbackProxy::Kind::microsocks;
    // A proxy route with its program absent is skipped, not failed.
    if (route != Route::direct && !LoopbackProxy::isInstalled(kind))
        GTEST_SKIP() << LoopbackProxy::programName(kind) << " is not installed";
    auto proxy = route == Route::direct ? std::nullopt : LoopbackProxy::start(kind, "alice", "s3cret", "127.0.0.2");
    std::optional<net::ProxyDescription> description;
    net::HTTPRequest request;
    if (route != Route::direct) {
        ASSERT_TRUE(proxy);
        description = net::ProxyDescription{};
        description->host = "127.0.0.1";
        description->port = proxy->port();
        if (route == Route::socks5Proxy) {
            description->kind = net::ProxyDescription::Kind::socks5;
            description->username = "alice";
            description->password = "s3cret";
        } else {
            description->kind = net::ProxyDescription::Kind::https;
            // The HTTPS proxy gets its credentials on the request, while SOCKS5 takes them in the
            // proxy description.
            request.credential = net::URLCredential{"alice", "s3cret"};
        }
    }
    auto server = impostor();
    request.url = server->apiURL();
    request.parameters = acceptedForm();
    request.timeoutInterval = 5;
    std::optional<DataResponse> result;
    // A session of its own per case, so the proxy description applies to this request only.
    net::HTTPSession(description).dataTask(request, [&](const DataResponse& r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    ASSERT_TRUE(result->error);
    // It must fail as a secure-connection error, not a timeout or a proxy failure.
    EXPECT_EQ(result->error->kind(), HTTPError::Kind::secureConnection) << result->error->description();
    // An empty request list means the TLS handshake failed before the form was sent.
    EXPECT_TRUE(server->requests().empty()) << "the form never reached the server";
}

// Three certificates times three routes gives nine cases, named like "ExpiredThroughSOCKS5Proxy".
// The valid certificate is not among them.
INSTANTIATE_TEST_SUITE_P(Certificates, TransportSecurityTest,
                         ::testing::Combine(::testing::Values(Certificate::wrongHost, Certificate::expired, Certificate::unknownCA),
                                            ::testing::Values(Route::direct, Route::httpsProxy, Route::socks5Proxy)),
                         [](const auto& info) { return name(std::get<0>(info.param)) + name(std::get<1>(info.param)); });
