#include <nlohmann/json.hpp>

#include "IssuerFixture.h"
#include "googlesignin/PKCE.h"
#include "net/FormEncoding.h"

namespace {

// The stand-in refuses what an issuer refuses, so a client fault fails a test.
class IssuerStandInTest : public IssuerTest {
protected:
    struct Reply {
        long status = 0;
        std::string location;
        std::string body;
    };
    // validateStatus is false so that 4xx answers come back as responses with their status. On a
    // timeout, or an answer without an HTTP response, the Reply keeps status 0 and empty strings.
    Reply fetch(net::HTTPMethod method, const std::string& url, std::optional<net::FormParameters> form = std::nullopt) {
        std::optional<net::DataResponse> answer;
        net::HTTPRequest request;
        request.method = method;
        request.url = url;
        request.parameters = std::move(form);
        request.validateStatus = false;
        auto task = net::HTTPSession::shared()->dataTask(request, [&](const net::DataResponse& response) { answer = response; });
        EXPECT_TRUE(env.scheduler().waitUntil([&] { return answer.has_value(); }, 10.0));
        // The completion captures this frame's locals by reference, so the task is cancelled
        // before they go out of scope.
        task->cancel();
        Reply reply;
        if (!answer || !answer->response) return reply;
        reply.status = answer->response->statusCode;
        auto location = answer->response->headers.find("location");
        if (location != answer->response->headers.end()) reply.location = location->second;
        reply.body = answer->data.value_or("");
        return reply;
    }
    net::FormParameters authorization() const {
        return {{"response_type", "code"},     {"client_id", IssuerHarness::clientID},
                {"redirect_uri", redirect},    {"scope", "openid email"},
                {"state", "s-1"},              {"code_challenge", pkce.challenge},
                {"code_challenge_method", "S256"}};
    }
    Reply authorize(const net::FormParameters& fields) {
        return fetch(net::HTTPMethod::get, issuer().authorizationURL() + "?" + net::FormEncoding::encode(fields));
    }
    // Returns the code from the redirect's query, or "" when the page redirected without one or
    // did not redirect.
    std::string freshCode() { return urlQuery(authorize(authorization()).location)["code"]; }
    net::FormParameters exchange(const std::string& code) const {
        return {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirect},
                {"client_id", IssuerHarness::clientID}, {"code_verifier", pkce.verifier}};
    }

    const std::string redirect = "http://127.0.0.1:50123/oauth2redirect";
    // One pair per fixture: its challenge goes into authorization and its verifier into exchange,
    // so the two forms match.
    const PKCE pkce = *PKCE::make();
};

TEST_F(IssuerStandInTest, TheAuthorizationPageRedirectsOnlyAWellFormedRequest) {
    struct Case {
        const char* name;
        std::string field;
        std::string value;
        long status;
        std::string error;  // in the redirect; empty: none
    };
    // A refused client or redirect address gets 400 and no Location. The other faults still
    // redirect back to the client, carrying state and an error.
    const Case cases[] = {
        {"accepted", "", "", 302, ""},
        {"another client", "client_id", "someone-else", 400, ""},
        {"a web address to redirect to", "redirect_uri", "https://example.com/callback", 400, ""},
        {"a loopback address without a port", "redirect_uri", "http://127.0.0.1/oauth2redirect", 400, ""},
        {"no challenge", "code_challenge", "", 302, "invalid_request"},
        {"plain challenge", "code_challenge_method", "plain", 302, "invalid_request"},
        {"no openid scope", "scope", "email", 302, "invalid_scope"},
        {"implicit flow", "response_type", "token", 302, "unsupported_response_type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fields = authorization();
        // An empty field leaves the form as built. "plain challenge", for example, sets
        // code_challenge_method to plain and expects a 302 whose query has error=invalid_request.
        if (!c.field.empty()) fields[c.field] = c.value;
        const Reply reply = authorize(fields);
        EXPECT_EQ(reply.status, c.status);
        if (c.status != 302) {
            EXPECT_TRUE(reply.location.empty());
            continue;
        }
        // rfind at position 0 tests that the location starts with the redirect address and its
        // query.
        ASSERT_EQ(reply.location.rfind(redirect + "?", 0), 0u) << reply.location;
        auto answer = urlQuery(reply.location);
        EXPECT_EQ(answer["state"], "s-1");
        EXPECT_EQ(answer["error"], c.error);
        // A code must appear exactly when no error does.
        EXPECT_EQ(answer["code"].empty(), !c.error.empty());
    }
}

TEST_F(IssuerStandInTest, ACodeIsExchangedOnceWithItsVerifierClientAndRedirect) {
    struct Case {
        const char* name;
        std::string field;
        std::string value;
        long status;
    };
    // A mismatched client is expected to get 401; the other faults get 400.
    const Case cases[] = {
        {"another verifier", "code_verifier", std::string(43, 'a'), 400},
        {"another redirect", "redirect_uri", "http://127.0.0.1:50124/oauth2redirect", 400},
        {"another client", "client_id", "someone-else", 401},
        {"another grant", "grant_type", "password", 400},
        {"an unknown code", "code", "4/unknown", 400},
        {"accepted", "", "", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own new code, so one case's attempt cannot affect the next.
        auto form = exchange(freshCode());
        if (!c.field.empty()) form[c.field] = c.value;
        const Reply reply = fetch(net::HTTPMethod::post, issuer().tokenURL(), form);
        EXPECT_EQ(reply.status, c.status) << reply.body;
    }

    const std::string code = freshCode();
    const Reply first = fetch(net::HTTPMethod::post, issuer().tokenURL(), exchange(code));
    ASSERT_EQ(first.status, 200);
    const auto token = nlohmann::json::parse(first.body).value("id_token", "");
    EXPECT_EQ(issuer().emailForIDToken(token), "walker@corvel.test");
    // The code already spent by the first exchange must now get 400.
    EXPECT_EQ(fetch(net::HTTPMethod::post, issuer().tokenURL(), exchange(code)).status, 400) << "a code works once";
}

}  // namespace
