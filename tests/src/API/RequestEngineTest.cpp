/*
 * Tests the request engine with the local service, the captured standard output and the simulated
 * clock. The cases cover the logged round trip with the token masked, retry delays that grow with
 * the attempt until the last attempt fails and sends a failure report, time-outs that grow per
 * attempt, and disposed subscriptions that get nothing. They also check how the failure report
 * itself is retried, that the ticket log leaves out its attachment, error text taken from the
 * language pack, and the https prefix on the base address. Retries and time-outs are checked by
 * advancing env a little short of each deadline and then onto it.
 */
#include <gtest/gtest.h>

#include "APIFixture.h"
#include "API/APIAddress.h"
#include "API/FailureReporter.h"
#include "API/Requests/GetMain.h"
#include "API/Requests/SendRequest.h"
#include "Storage/LangManager.h"
#include "analytics/AnalyticsClient.h"

using Failure = ServiceStandIn::Failure;

namespace {
bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// Counts the analytics events recorded so far whose type matches name.
size_t eventCount(const std::string& name) {
    size_t count = 0;
    for (const auto& event : AnalyticsClient::shared().recorder().events())
        if (event.eventType == name) ++count;
    return count;
}
}  // namespace

class RequestEngineTest : public APITest {
protected:
    // Retries decided at attempt 2 (a report's attempt) print "retry+1 3".
    size_t retryLines() {
        const auto lines = StandardOutput::captured();
        return static_cast<size_t>(std::count(lines.begin(), lines.end(), std::string("retry+1 3")));
    }
    bool sawLine(const std::string& line) { return contains(StandardOutput::captured(), line); }
};

TEST_F(RequestEngineTest, LoadMainRoundTripLogsWithTheTokenMasked) {
    UserDefaultsHelper::shared().setUserToken("ut-demo-0001");
    UserDefaultsHelper::shared().setUserId("u-1");
    auto result = call(API::Main::GetMain());
    ASSERT_TRUE(result && result->asSuccess()) << errorText(*result);
    EXPECT_EQ(result->asSuccess()->payload["user"]["is_auth"], true);
    const auto requests = service()->requests("load.main");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].signatureValid);
    const auto lines = StandardOutput::captured();
    EXPECT_TRUE(contains(lines, "TIMEOUT 5"));
    // Exactly two lines start with "DATE "; rfind at position 0 tests for the prefix.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.rfind("DATE ", 0) == 0; }), 2);
    const std::string log = logText();
    EXPECT_NE(log.find("Request: POST; params: ["), std::string::npos);
    EXPECT_NE(log.find("\"user_id\": \"u-1\""), std::string::npos);
    // The token set above appears nowhere in the log, while the user id is logged as sent.
    EXPECT_EQ(log.find("ut-demo-0001"), std::string::npos);
    EXPECT_NE(log.find("Request: POST; code:200"), std::string::npos);
}

TEST_F(RequestEngineTest, ServerErrorsRetryThreeTimesThenFailAndReport) {
    UserDefaultsHelper::shared().setUserToken("ut-demo-0001");
    UserDefaultsHelper::shared().setUserId("u-1");
    service()->fail("load.main", Failure::httpStatus(500));
    API::Main::GetMain request;
    // The retry from attempt n comes n + 1 seconds later: 1, 2 and 3 s for attempts 0 to 2, each
    // checked 0.01 s early and then on time.
    const double delays[] = {1, 2, 3};
    for (std::int64_t attempt = 0; attempt < 3; ++attempt) {
        std::optional<ApiResult> result;
        auto subscription = request.request(attempt).subscribe([&](const ApiResult& r) { result = r; });
        ASSERT_TRUE(waitFor([&] { return sawLine("retry+1 " + std::to_string(attempt + 1)); }));
        env.advance(delays[attempt] - 0.01);
        EXPECT_FALSE(result) << "retry came early at attempt " << attempt;
        env.advance(0.01);
        ASSERT_TRUE(result && result->asRetry()) << "attempt " << attempt;
        EXPECT_EQ(result->asRetry()->attempt, attempt + 1);
    }
    // Attempt 3 is not retried; the 500 ends as a userInputError that carries the status code.
    auto final = call(request, 3);
    ASSERT_TRUE(final && final->asFailure());
    EXPECT_EQ(final->asFailure()->error.kind(), RequestAppError::Case::userInputError);
    EXPECT_EQ(final->asFailure()->error.code(), 500);
    EXPECT_TRUE(contains(StandardOutput::captured(), "retry+1 3"));

    ASSERT_TRUE(waitFor([&] { return service()->requests("connect.back.error").size() == 1; }));
    const auto report = service()->requests("connect.back.error")[0];
    EXPECT_TRUE(report.reserve);
    EXPECT_TRUE(report.signatureValid);
    const std::string info = report.fields.at("error_info");
    // error_info begins with the status sentence and then the parameters, holds the base URL
    // between blank lines and ends with a blank line.
    EXPECT_EQ(info.rfind("The server answered with status 500.\n\n[", 0), 0u) << info;
    EXPECT_NE(info.find("\n\n" + apiBaseURL() + "\n\n"), std::string::npos);
    EXPECT_EQ(info.substr(info.size() - 2), "\n\n");
    EXPECT_NE(info.find("\"user_token\": \"<masked>\""), std::string::npos) << info;
    EXPECT_NE(info.find("\"user_id\": \"u-1\""), std::string::npos) << info;
    EXPECT_EQ(info.find("ut-demo-0001"), std::string::npos) << info;
    EXPECT_EQ(eventCount("send_data_reserve"), 1u);
}

TEST_F(RequestEngineTest, TimeoutsGrowPerAttemptAndAreRetriedWithoutLimit) {
    struct Case {
        std::int64_t attempt;
        bool longTimeout;
        double timeout;
    };
    service()->fail("load.main", Failure::delay(120));
    // Short time-outs grow with the attempt (5 s at attempt 0, 20 at 3, 40 at 7), while a long
    // request waits 60 s at any attempt.
    for (auto c : {Case{0, false, 5}, Case{3, false, 20}, Case{7, false, 40}, Case{0, true, 60}, Case{4, true, 60}}) {
        SCOPED_TRACE(testing::Message() << "attempt " << c.attempt << (c.longTimeout ? ", long" : ""));
        StandardOutput::beginCapture();
        std::optional<ApiResult> result;
        auto subscription =
            API::Main::GetMain().request(c.attempt, c.longTimeout).subscribe([&](const ApiResult& r) { result = r; });
        // The printed line keeps the attempt rule even for a long request.
        EXPECT_TRUE(sawLine("TIMEOUT " + std::to_string(5 * c.attempt + 5)));
        ASSERT_TRUE(waitFor([&] { return service()->requests("load.main").size() > 0; }));
        // Cleared so that the next case's wait sees only its own request.
        service()->clearRequests();
        env.advance(c.timeout - 0.01);
        EXPECT_FALSE(result);
        // For example, at attempt 7 the request times out at 40 s and the retry follows 8 s later.
        env.advance(0.01 + c.attempt + 1);  // the time-out, then the retry delay
        ASSERT_TRUE(result && result->asRetry());
        EXPECT_EQ(result->asRetry()->attempt, c.attempt + 1);
    }
    // Time-outs are retried without any failure report being queued.
    EXPECT_EQ(FailureReporter::shared().pendingCount(), 0u);
}

TEST_F(RequestEngineTest, DisposedSubscriptionGetsNothingAndReportsNothing) {
    service()->fail("load.main", Failure::delay(60));
    bool delivered = false;
    // Attempt 3 would otherwise fail for good and send a report; disposing the subscription stops
    // both.
    auto subscription = API::Main::GetMain().request(3).subscribe([&](const ApiResult&) { delivered = true; });
    ASSERT_TRUE(waitFor([&] { return service()->requests("load.main").size() == 1; }));
    subscription.dispose();
    env.advance(30);
    service()->clearFailures();
    EXPECT_FALSE(delivered);
    EXPECT_EQ(FailureReporter::shared().pendingCount(), 0u);
    EXPECT_TRUE(service()->requests("connect.back.error").empty());
}

TEST_F(RequestEngineTest, ReportOutcomes) {
    struct Case {
        const char* name;
        std::optional<Failure> reserve;
        size_t reportRequests;   // including a resend
        size_t errorEvents;
    };
    const std::vector<Case> cases{
        {"reserve accepts", std::nullopt, 1, 0},
        {"reserve error envelope", Failure::errorEnvelope(7, std::nullopt), 1, 1},
        {"reserve answers an array: never reported again", Failure::jsonArray(), 1, 1},
        {"reserve fails: one resend only", Failure::httpStatus(502), 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service()->clearFailures();
        service()->clearRequests();
        AnalyticsClient::shared().recorder().clear();
        StandardOutput::beginCapture();
        service()->fail("load.main", Failure::jsonArray());
        if (c.reserve) service()->fail("connect.back.error", *c.reserve);
        auto result = call(API::Main::GetMain());
        ASSERT_TRUE(result && result->asFailure());
        EXPECT_EQ(result->asFailure()->error.kind(), RequestAppError::Case::unknownError);
        // A failing report is retried after its delay on the clock: once.
        for (size_t sent = 1; sent < c.reportRequests; ++sent) {
            // Each failed report prints a retry line; advancing 3 s, the delay at its attempt,
            // lets the next send go out.
            ASSERT_TRUE(waitFor([&] { return retryLines() == sent; }));
            env.advance(3);
            ASSERT_TRUE(waitFor([&] { return service()->requests("connect.back.error").size() == sent + 1; }));
        }
        // The last failed send also prints a retry line; advancing past its delay lets it end, and
        // the count check below confirms that no further send follows.
        if (c.reportRequests > 1) {
            ASSERT_TRUE(waitFor([&] { return retryLines() == c.reportRequests; }));
            env.advance(3);
        }
        // Waits until the reporter has nothing queued and at least one report has arrived.
        ASSERT_TRUE(waitFor([&] {
            return FailureReporter::shared().pendingCount() == 0 && service()->requests("connect.back.error").size() >= 1;
        }));
        EXPECT_EQ(service()->requests("connect.back.error").size(), c.reportRequests);
        EXPECT_EQ(eventCount("load.error_send_data_reserve"), c.errorEvents);
    }
}

TEST_F(RequestEngineTest, TicketLogLeavesTheAttachedLogOut) {
    API::Main::SendRequest ticket;
    ticket.subjectId = "1";
    ticket.message = "help";
    ticket.userEmail = "a@b.c";
    ticket.techInfo = "VERY-LONG-LOG-CONTENT";
    auto result = call(ticket, 0, true);
    ASSERT_TRUE(result && result->asSuccess()) << errorText(*result);
    EXPECT_EQ(service()->requests("ticket.send")[0].fields.at("tech_info"), "VERY-LONG-LOG-CONTENT");
    EXPECT_TRUE(service()->requests("ticket.send")[0].signatureValid);
    // The service gets the tech info in full, but the log does not contain it.
    EXPECT_EQ(logText().find("VERY-LONG-LOG-CONTENT"), std::string::npos);
}

TEST_F(RequestEngineTest, ServiceErrorTextComesFromTheLanguagePack) {
    // Registers a language model for the app's language whose final object maps "wrong_code" to
    // the text the error should show.
    LangManager::shared().addModel({LangModel(UserDefaultsHelper::shared().appLanguage(), 1, nlohmann::json::object(),
                                              nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object(),
                                              {{"wrong_code", "The code is not correct."}})});
    service()->fail("load.main", Failure::errorEnvelope(11, std::string("wrong_code")));
    auto failed = call(API::Main::GetMain());
    ASSERT_TRUE(failed && failed->asFailure());
    EXPECT_EQ(failed->asFailure()->error.kind(), RequestAppError::Case::textError);
    EXPECT_EQ(failed->asFailure()->error.text(), "The code is not correct.");
    EXPECT_EQ(failed->asFailure()->error.code(), 11);
    // A service error envelope is shown to the user but is not reported.
    EXPECT_TRUE(service()->requests("connect.back.error").empty());
}

TEST_F(RequestEngineTest, BaseAddressIsHTTPSByPrefix) {
    struct Case {
        const char* stored;
        const char* address;
    };
    const Case cases[] = {
        {"h.example/v1/", "https://h.example/v1/"},
        {"https://h.example/v1/", "https://h.example/v1/"},
        {"http://h.example/?https://", "https://http://h.example/?https://"},
        {"", "https://"},
    };
    for (const auto& c : cases) {
        UserDefaultsHelper::shared().setMainDomain(c.stored);
        EXPECT_EQ(apiBaseURL(), c.address);
    }
    // Neither goes out: both fail as transport errors, retried while attempts remain.
    UserDefaultsHelper::shared().setMainDomain("http://127.0.0.1/?https://");
    // Attempt 3 is the last attempt, so the transport failure ends at once as a userInputError
    // without any retry.
    auto result = call(API::Main::GetMain(), 3);
    ASSERT_TRUE(result && result->asFailure());
    EXPECT_EQ(result->asFailure()->error.kind(), RequestAppError::Case::userInputError);
    EXPECT_TRUE(service()->requests("load.main").empty());
}
