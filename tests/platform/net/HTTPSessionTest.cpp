#include <gtest/gtest.h>

#include "ServiceFixture.h"
#include "foundation/DispatchQueue.h"
#include "net/FormEncoding.h"
#include "net/HTTPSession.h"

using net::DataResponse;
using net::HTTPError;
using net::HTTPRequest;
using net::HTTPSession;

namespace {
HTTPRequest post(const std::string& url, const std::string& method, double timeout = 5) {
    HTTPRequest request;
    request.url = url;
    request.parameters = net::FormParameters{{"method", method}, {"request_sign", std::string("x")}, {"flag", true}};
    request.timeoutInterval = timeout;
    return request;
}
}  // namespace

class HTTPSessionTest : public ServiceFixture {
protected:
    std::optional<DataResponse> send(const HTTPRequest& request, const HTTPSession& session = *HTTPSession::shared()) {
        std::optional<DataResponse> result;
        bool onMain = false;
        session.dataTask(request, [&](const DataResponse& response) {
            onMain = isMainThread();
            result = response;
        });
        waitFor([&] { return result.has_value(); });
        EXPECT_TRUE(onMain);
        return result;
    }
};

TEST_F(HTTPSessionTest, PostsTheFormOverVerifiedTLSAndCompletesOnMain) {
    auto response = send(post(service()->baseURL() + "/v1/", "load.main"));
    ASSERT_TRUE(response);
    EXPECT_FALSE(response->error) << response->error->description();
    ASSERT_TRUE(response->response);
    EXPECT_EQ(response->response->statusCode, 200);
    EXPECT_NE(response->data->find("bad_sign"), std::string::npos);  // the stand-in checked the signature
    const auto requests = service()->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.at("flag"), "1");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

TEST_F(HTTPSessionTest, RejectedStatusKeepsStatusAndBody) {
    service()->fail("load.main", ServiceStandIn::Failure::httpStatus(503, "{\"why\":\"busy\"}"));
    auto response = send(post(service()->baseURL(), "load.main"));
    ASSERT_TRUE(response && response->error);
    EXPECT_EQ(response->error->kind(), HTTPError::Kind::unacceptableStatus);
    EXPECT_EQ(response->error->statusCode(), 503);
    EXPECT_EQ(response->response->statusCode, 503);
    EXPECT_EQ(*response->data, "{\"why\":\"busy\"}");

    auto unchecked = post(service()->baseURL(), "load.main");
    service()->fail("load.main", ServiceStandIn::Failure::httpStatus(503, "{}"));
    unchecked.validateStatus = false;
    auto plain = send(unchecked);
    EXPECT_FALSE(plain->error);
    EXPECT_EQ(plain->response->statusCode, 503);
}

TEST_F(HTTPSessionTest, TimesOutOnTheSchedulersClock) {
    service()->fail("load.main", ServiceStandIn::Failure::delay(30));
    std::optional<DataResponse> result;
    HTTPSession::shared()->dataTask(post(service()->baseURL(), "load.main", 5), [&](const DataResponse& r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return service()->requests().size() == 1; }));
    env.advance(4.9);
    EXPECT_FALSE(result);
    env.advance(0.1);
    ASSERT_TRUE(result && result->error);
    EXPECT_TRUE(result->error->isTimeout());
}

TEST_F(HTTPSessionTest, CancelledTaskNeverCompletes) {
    service()->fail("load.main", ServiceStandIn::Failure::delay(30));
    bool completed = false;
    auto task = HTTPSession::shared()->dataTask(post(service()->baseURL(), "load.main"), [&](const DataResponse&) { completed = true; });
    ASSERT_TRUE(waitFor([&] { return service()->requests().size() == 1; }));
    task->cancel();
    service()->clearFailures();  // the held reply is let go
    env.advance(10);              // and the time-out passes
    // A later transfer finishing shows the worker has moved on.
    auto later = send(post(service()->baseURL(), "load.main"));
    ASSERT_TRUE(later);
    env.runUntilIdle();
    EXPECT_FALSE(completed);
}

TEST_F(HTTPSessionTest, TransportFailuresAreTold) {
    struct Case {
        std::string url;
        HTTPError::Kind kind;
    };
    const std::vector<Case> cases{
        {"https://", HTTPError::Kind::invalidURL},
        {"https://http://127.0.0.1/", HTTPError::Kind::invalidURL},
        {"ftp://127.0.0.1/", HTTPError::Kind::invalidURL},
        {"https://127.0.0.1:1/", HTTPError::Kind::cannotConnect},
    };
    for (const auto& c : cases) {
        auto response = send(post(c.url, "load.main"));
        ASSERT_TRUE(response && response->error) << c.url;
        EXPECT_EQ(response->error->kind(), c.kind) << c.url << " " << response->error->description();
        EXPECT_FALSE(response->error->localizedDescription().empty());
    }
}

TEST_F(HTTPSessionTest, ClosedConnectionIsATransportError) {
    service()->fail("load.main", ServiceStandIn::Failure::closeConnection());
    auto response = send(post(service()->baseURL(), "load.main"));
    ASSERT_TRUE(response && response->error);
    EXPECT_FALSE(response->error->isTimeout());
}

TEST_F(HTTPSessionTest, UntrustedCertificateFailsWithoutTheExtraCA) {
    unsetenv("CORVEL_TRUSTED_CA");
    auto response = send(post(service()->baseURL(), "load.main"));
    ASSERT_TRUE(response && response->error);
    EXPECT_EQ(response->error->kind(), HTTPError::Kind::secureConnection);
    EXPECT_TRUE(service()->requests().empty());
}
