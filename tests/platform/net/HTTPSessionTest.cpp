/*
 * Runs HTTPSession against the local service from ServiceFixture. It posts the accepted form over
 * TLS and reads back what the service recorded. The tests check that completions run on the main
 * thread, that requests reuse one connection and that the socket is closed on exec. They also
 * check that bad status, time-out, cancellation, bad URLs, oversized replies, dropped connections
 * and an untrusted certificate each come back in the expected way. send blocks through waitFor
 * until the completion has run and notes which thread ran it.
 */
#include <fcntl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "ServiceFixture.h"
#include "foundation/DispatchQueue.h"
#include "net/FormEncoding.h"
#include "net/HTTPSession.h"
#include "net/Transfer.h"

using net::DataResponse;
using net::HTTPError;
using net::HTTPRequest;
using net::HTTPSession;

namespace {
// The method name under which failures are injected for the requests these tests post.
constexpr const char* method = "server.get.no_auth";
}  // namespace

class HTTPSessionTest : public ServiceFixture {
protected:
    static HTTPRequest post(const std::string& url, double timeout = 5) {
        HTTPRequest request;
        request.url = url;
        request.parameters = acceptedForm();
        request.timeoutInterval = timeout;
        return request;
    }
    // If waitFor gives up, result stays empty and the callers' ASSERTs on it fail.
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
    auto response = send(post(service()->apiURL()));
    ASSERT_TRUE(response);
    // The message after << is built only when the check fails, and then error is non-null, so the
    // dereference is reached only with an error present.
    EXPECT_FALSE(response->error) << response->error->description();
    ASSERT_TRUE(response->response);
    EXPECT_EQ(response->response->statusCode, 200);
    EXPECT_NE(response->data->find("\"ok\""), std::string::npos);
    const auto requests = service()->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].signatureValid);
    // The form field arrives as "1", and no authorization header is sent on an unauthenticated
    // post.
    EXPECT_EQ(requests[0].fields.at("only_social"), "1");
    EXPECT_EQ(requests[0].headers.count("authorization"), 0u);
}

// Requests in a row share one kept-alive connection: the engine keeps it, and
// the stand-in keeps it open as a web server does.
TEST_F(HTTPSessionTest, RequestsInARowShareOneConnection) {
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(send(post(service()->apiURL())));
    std::set<std::string> clientPorts;
    // The service records each request's client port as "remote_port". Twelve requests from one
    // port mean one connection carried them all.
    for (const auto& request : service()->requests()) clientPorts.insert(request.headers.at("remote_port"));
    EXPECT_EQ(clientPorts.size(), 1u);
}

// The kept connection to the service is closed on exec: a program the app
// starts (Kestrin, a picture decoder, the browser's opener) never inherits it.
TEST_F(HTTPSessionTest, TheConnectionIsClosedOnExec) {
    ASSERT_TRUE(send(post(service()->apiURL())));
    const auto port = std::stoul(service()->requests().at(0).headers.at("remote_port"));
    // /proc/net/tcp: "sl local_address rem_address st ... uid timeout inode", addresses as HEX_IP:HEX_PORT.
    std::ifstream table("/proc/self/net/tcp");
    std::string inode;
    // The header row has no ':' in its second column, so the check skips it along with every row
    // whose local port is not the client's. The local port is read as hex.
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string slot, local, remote, skip;
        fields >> slot >> local >> remote;
        if (local.find(':') == std::string::npos || std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != port) continue;
        // These are the six columns between rem_address and inode.
        for (int i = 0; i < 6; ++i) fields >> skip;
        fields >> inode;
    }
    ASSERT_FALSE(inode.empty()) << "the client side of the connection on port " << port;
    int found = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A failed read_symlink gives an empty path, which never matches, so such entries are
        // skipped.
        if (std::filesystem::read_symlink(entry.path(), error).string() == "socket:[" + inode + "]")
            found = std::stoi(entry.path().filename().string());
    }
    ASSERT_GE(found, 0);
    // The descriptor must carry FD_CLOEXEC, so an exec'd program does not inherit it.
    EXPECT_TRUE(::fcntl(found, F_GETFD) & FD_CLOEXEC);
}

TEST_F(HTTPSessionTest, RejectedStatusKeepsStatusAndBody) {
    service()->fail(method, ServiceStandIn::Failure::httpStatus(503, "{\"why\":\"busy\"}"));
    auto response = send(post(service()->apiURL()));
    // A 503 is an error of kind unacceptableStatus, but the status code, the response and the body
    // are all still delivered.
    ASSERT_TRUE(response && response->error);
    EXPECT_EQ(response->error->kind(), HTTPError::Kind::unacceptableStatus);
    EXPECT_EQ(response->error->statusCode(), 503);
    EXPECT_EQ(response->response->statusCode, 503);
    EXPECT_EQ(*response->data, "{\"why\":\"busy\"}");

    auto unchecked = post(service()->apiURL());
    service()->fail(method, ServiceStandIn::Failure::httpStatus(503, "{}"));
    // With validateStatus off, the same 503 completes without an error.
    unchecked.validateStatus = false;
    auto plain = send(unchecked);
    EXPECT_FALSE(plain->error);
    EXPECT_EQ(plain->response->statusCode, 503);
}

TEST_F(HTTPSessionTest, TimesOutOnTheSchedulersClock) {
    service()->fail(method, ServiceStandIn::Failure::delay(30));
    std::optional<DataResponse> result;
    HTTPSession::shared()->dataTask(post(service()->apiURL(), 5), [&](const DataResponse& r) { result = r; });
    // The test waits until the service has the request, so the 5 s time-out is measured from a
    // request that is already in flight.
    ASSERT_TRUE(waitFor([&] { return service()->requests().size() == 1; }));
    env.advance(4.9);
    EXPECT_FALSE(result);
    // The time-out fires at exactly 5.0 s on the scheduler's clock, not after 30 s of wall time.
    env.advance(0.1);
    ASSERT_TRUE(result && result->error);
    EXPECT_TRUE(result->error->isTimeout());
}

TEST_F(HTTPSessionTest, CancelledTaskNeverCompletes) {
    service()->fail(method, ServiceStandIn::Failure::delay(30));
    bool completed = false;
    auto task = HTTPSession::shared()->dataTask(post(service()->apiURL()), [&](const DataResponse&) { completed = true; });
    ASSERT_TRUE(waitFor([&] { return service()->requests().size() == 1; }));
    task->cancel();
    service()->clearFailures();  // the held reply is let go
    env.advance(10);              // and the time-out passes
    // A later transfer finishing shows the worker has moved on.
    auto later = send(post(service()->apiURL()));
    ASSERT_TRUE(later);
    // runUntilIdle delivers anything still queued. completed staying false therefore means the
    // cancelled task's completion never ran.
    env.runUntilIdle();
    EXPECT_FALSE(completed);
}

TEST_F(HTTPSessionTest, TransportFailuresAreTold) {
    struct Case {
        std::string url;
        HTTPError::Kind kind;
    };
    // The cases are: no host, a URL nested after the scheme, a scheme other than https, and
    // loopback port 1, where the test expects nothing to be listening. The last case is plain http
    // to the live service, and the check at the end confirms nothing reached it.
    const std::vector<Case> cases{
        {"https://", HTTPError::Kind::invalidURL},
        {"https://http://127.0.0.1/", HTTPError::Kind::invalidURL},
        {"ftp://127.0.0.1/", HTTPError::Kind::invalidURL},
        {"https://127.0.0.1:1/", HTTPError::Kind::cannotConnect},
        // Nothing goes out in clear text, not even to a listening service.
        {"http://" + service()->apiHost(), HTTPError::Kind::invalidURL},
    };
    for (const auto& c : cases) {
        auto response = send(post(c.url));
        ASSERT_TRUE(response && response->error) << c.url;
        EXPECT_EQ(response->error->kind(), c.kind) << c.url << " " << response->error->description();
        EXPECT_FALSE(response->error->localizedDescription().empty());
    }
    EXPECT_TRUE(service()->requests().empty());
}

TEST_F(HTTPSessionTest, AReplyBodyPastTheLimitIsATransportError) {
    // A body of exactly maxReplyBytes is accepted whole; one byte more gives replyTooLarge, and
    // that is not reported as a time-out.
    service()->fail(method, ServiceStandIn::Failure::httpStatus(200, std::string(net::Transfer::maxReplyBytes, 'x')));
    auto largest = send(post(service()->apiURL()));
    ASSERT_TRUE(largest);
    EXPECT_FALSE(largest->error);
    EXPECT_EQ(largest->data->size(), net::Transfer::maxReplyBytes);

    service()->fail(method, ServiceStandIn::Failure::httpStatus(200, std::string(net::Transfer::maxReplyBytes + 1, 'x')));
    auto tooLarge = send(post(service()->apiURL()));
    ASSERT_TRUE(tooLarge && tooLarge->error);
    EXPECT_EQ(tooLarge->error->kind(), HTTPError::Kind::replyTooLarge) << tooLarge->error->description();
    EXPECT_FALSE(tooLarge->error->isTimeout());
}

TEST_F(HTTPSessionTest, ClosedConnectionIsATransportError) {
    // The service drops the connection without replying, and the result is an error that is not a
    // time-out.
    service()->fail(method, ServiceStandIn::Failure::closeConnection());
    auto response = send(post(service()->apiURL()));
    ASSERT_TRUE(response && response->error);
    EXPECT_FALSE(response->error->isTimeout());
}

TEST_F(HTTPSessionTest, UntrustedCertificateFailsWithoutTheExtraCA) {
    // Without this CA the service's certificate fails verification, so the error is
    // secureConnection and the service records no request.
    unsetenv("CORVEL_TRUSTED_CA");
    auto response = send(post(service()->apiURL()));
    ASSERT_TRUE(response && response->error);
    EXPECT_EQ(response->error->kind(), HTTPError::Kind::secureConnection);
    EXPECT_TRUE(service()->requests().empty());
}
