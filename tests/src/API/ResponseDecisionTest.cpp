/*
 * Checks ResponseDecision::decide, which takes a reply, the attempt number, a limit of 3 and a
 * proxy flag and returns a success payload, a failure (error kind, text and code) or a retry
 * delay. It also reports whether a report part is produced. Local helpers build a reply with
 * status and body, a body without any HTTP response, or a transport error. Each table row runs
 * twice: once as it comes and once with the body parsed ahead by parseBody. Two further tests
 * check that a body parsed ahead is used as it is, and check the logged status and retry-printing
 * flags.
 */
#include <gtest/gtest.h>

#include "API/ResponseDecision.h"

using net::DataResponse;
using net::HTTPError;

namespace {
// A reply with the given status, a fixed URL, no headers and the body.
DataResponse reply(long status, std::string body) {
    DataResponse response;
    response.response = net::HTTPResponse{status, "https://h/v1/", {}};
    response.data = std::move(body);
    return response;
}
// Body only, with no HTTP response, so decide sees data but no status line.
DataResponse bodyOnly(std::string body) {
    DataResponse response;
    response.data = std::move(body);
    return response;
}
// When the error carries a status code, also attaches a reply with that status and a "{}" body. A
// connection failure gets only the error.
DataResponse failed(HTTPError error) {
    DataResponse response;
    if (auto status = error.statusCode()) response = reply(*status, "{}");
    response.error = std::move(error);
    return response;
}
// Maps an error_type to its text; any type but "wrong_code" gives empty text, which the "unknown
// type" row expects.
std::string errorsSection(const std::string& type) { return type == "wrong_code" ? "The code is not correct." : ""; }

enum class Outcome { success, failure, retry };
// error, text and code are read only for failures; text also holds the dumped success payload.
// retryAfter is read only for retries, and reported is checked for every row.
struct Row {
    const char* name;
    DataResponse response;
    std::int64_t attempt;
    bool proxy;
    Outcome outcome;
    RequestAppError::Case error;  // when failure
    std::string text;             // error text, or the success payload dumped
    std::int64_t code;
    bool reported;
    double retryAfter;  // when retry
};
}  // namespace

TEST(ResponseDecision, DecisionTable) {
    using C = RequestAppError::Case;
    // A connection failure with no status code, used for the proxy rows.
    const HTTPError refused(HTTPError::Kind::cannotConnect, "refused");
    // Patterns the rows fix. A retry delay is attempt + 1 (0 gives 1, 2 gives 3, 7 gives 8). At
    // attempt 3 the same replies fail instead, except a timeout, which is retried at any attempt.
    // Without an error_type, the code is the HTTP status and the text is "error_code: N". Proxy
    // failures end at once with proxyError, carrying the status or 310 when there is none. A 201
    // fails when the reply has "response" but succeeds when it does not.
    const std::vector<Row> rows{
        {"ok with response, keys in the reply's order", reply(200, R"({"status":"ok","response":{"b":1,"a":2}})"), 0, false, Outcome::success, C::unknownError, R"({"b":1,"a":2})", 0, false, 0},
        {"ok without response", reply(200, R"({"status":"ok"})"), 0, false, Outcome::success, C::unknownError, R"({"status":"ok"})", 0, false, 0},
        {"server string wins over error", reply(200, R"({"server":"s","status":"error"})"), 0, false, Outcome::success, C::unknownError, R"({"server":"s","status":"error"})", 0, false, 0},
        {"error with type", reply(200, R"({"status":"error","response":{"error_code":5,"error_type":"wrong_code"}})"), 0, false, Outcome::failure, C::textError, "The code is not correct.", 5, false, 0},
        {"error with unknown type", reply(200, R"({"status":"error","response":{"error_code":5,"error_type":"nope"}})"), 0, false, Outcome::failure, C::textError, "", 5, false, 0},
        {"error code only", reply(200, R"({"status":"error","response":{"error_code":5}})"), 0, false, Outcome::failure, C::textError, "error_code: 5", 200, false, 0},
        {"error code past 32 bits", reply(200, R"({"status":"error","response":{"error_code":5000000000,"error_type":"wrong_code"}})"), 0, false, Outcome::failure, C::textError, "The code is not correct.", 5000000000, false, 0},
        {"error code only past 32 bits", reply(200, R"({"status":"error","response":{"error_code":-5000000000}})"), 0, false, Outcome::failure, C::textError, "error_code: -5000000000", 200, false, 0},
        {"error code past 64 bits", reply(200, R"({"status":"error","response":{"error_code":18446744073709551615,"error_type":"wrong_code"}})"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, false, 0},
        {"error code with a fraction", reply(200, R"({"status":"error","response":{"error_code":5.5}})"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, false, 0},
        {"error without code", reply(200, R"({"status":"error","response":{"error_code":"5"}})"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, false, 0},
        {"error response not object", reply(200, R"({"status":"error","response":[1]})"), 3, false, Outcome::failure, C::unknownError, "unknown Error", 0, false, 0},
        {"empty object retried", reply(200, "{}"), 0, false, Outcome::retry, C::unknownError, "", 0, false, 1},
        {"odd status retried", reply(200, R"({"status":"maybe"})"), 2, false, Outcome::retry, C::unknownError, "", 0, false, 3},
        {"empty object final", reply(200, "{}"), 3, false, Outcome::failure, C::unknownError, "unknown Error", 0, true, 0},
        {"no HTTP response", bodyOnly(R"({"server":"s","status":"ok","response":{"a":1}})"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, true, 0},
        {"array at once", reply(200, "[1,2]"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, true, 0},
        {"not json retried", reply(200, "<html>"), 1, false, Outcome::retry, C::unknownError, "", 0, false, 2},
        {"scalar is not json", reply(200, "5"), 1, false, Outcome::retry, C::unknownError, "", 0, false, 2},
        {"not json final", reply(200, "<html>"), 3, false, Outcome::failure, C::parseError, "The reply could not be read: it is not valid JSON.", 200, true, 0},
        {"status 500 retried", failed(HTTPError::unacceptableStatus(500)), 0, false, Outcome::retry, C::unknownError, "", 0, false, 1},
        {"status 500 final", failed(HTTPError::unacceptableStatus(500)), 3, false, Outcome::failure, C::userInputError, "The server answered with status 500.", 500, true, 0},
        {"timeout always retried", failed(HTTPError::timedOut()), 7, false, Outcome::retry, C::unknownError, "", 0, false, 8},
        {"proxy refused", failed(refused), 0, true, Outcome::failure, C::proxyError, refused.description(), 310, false, 0},
        {"proxy status", failed(HTTPError::unacceptableStatus(403)), 0, true, Outcome::failure, C::proxyError, HTTPError::unacceptableStatus(403).description(), 403, false, 0},
        {"proxy final reported", failed(refused), 3, true, Outcome::failure, C::proxyError, refused.description(), 310, true, 0},
        {"proxy timeout final not reported", failed(HTTPError::timedOut()), 3, true, Outcome::failure, C::proxyError, HTTPError::timedOut().description(), 310, false, 0},
        {"201 with response", reply(201, R"({"status":"ok","response":{"a":1}})"), 0, false, Outcome::failure, C::unknownError, "unknown Error", 0, true, 0},
        {"201 without response", reply(201, R"({"status":"ok"})"), 0, false, Outcome::success, C::unknownError, R"({"status":"ok"})", 0, true, 0},
    };
    // Each reply as it comes, and with its body parsed ahead as the transfer does.
    for (const bool parsedAhead : {false, true})
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.name) + (parsedAhead ? ", parsed ahead" : ""));
        auto response = row.response;
        // Parsed ahead only when there is no error and a body is present, matching the transfer's
        // behavior.
        if (parsedAhead && !response.error && response.data) response.parsed = ResponseDecision::parseBody(*response.data);
        const auto decision = ResponseDecision::decide(response, row.attempt, 3, row.proxy, errorsSection);
        // Whether a report part is produced is checked for every outcome, including successes such
        // as the 201 rows.
        EXPECT_EQ(decision.reportFirstPart.has_value(), row.reported);
        switch (row.outcome) {
            case Outcome::success:
                ASSERT_TRUE(decision.result && decision.result->asSuccess());
                EXPECT_EQ(decision.result->asSuccess()->payload.dump(), row.text);
                break;
            case Outcome::failure: {
                ASSERT_TRUE(decision.result && decision.result->asFailure());
                const auto& error = decision.result->asFailure()->error;
                EXPECT_EQ(error.kind(), row.error);
                EXPECT_EQ(error.text(), row.text);
                EXPECT_EQ(error.code(), row.code);
                // A failure must not also carry a retry delay.
                EXPECT_FALSE(decision.retryAfter);
                break;
            }
            case Outcome::retry:
                // A retry must carry no result, only the delay.
                EXPECT_FALSE(decision.result);
                ASSERT_TRUE(decision.retryAfter);
                EXPECT_EQ(*decision.retryAfter, row.retryAfter);
                break;
        }
    }
}

// A body parsed ahead is what is decided on; it is not parsed again.
TEST(ResponseDecision, TheBodyParsedAheadIsNotParsedAgain) {
    // The body is empty, so decide can succeed only by using the parsed value; parsing the data
    // again would not give JSON.
    auto response = reply(200, "");
    response.parsed = ResponseDecision::parseBody(R"({"status":"ok","response":{"a":1}})");
    const auto decision = ResponseDecision::decide(response, 0, 3, false, errorsSection);
    ASSERT_TRUE(decision.result && decision.result->asSuccess());
    EXPECT_EQ(decision.result->asSuccess()->payload.dump(), R"({"a":1})");
}

TEST(ResponseDecision, StatusLineIsLoggedForEveryJSONObjectReply) {
    // loggedStatus is set for any reply whose body is a JSON object, whatever its status or
    // content, and is unset for an array body.
    EXPECT_EQ(ResponseDecision::decide(reply(200, R"({"status":"ok"})"), 0, 3, false, errorsSection).loggedStatus, 200);
    EXPECT_EQ(ResponseDecision::decide(reply(201, "{}"), 0, 3, false, errorsSection).loggedStatus, 201);
    EXPECT_FALSE(ResponseDecision::decide(reply(200, "[]"), 0, 3, false, errorsSection).loggedStatus);
    // Retry lines are printed for a 502 status but not for a timeout.
    EXPECT_TRUE(ResponseDecision::decide(failed(HTTPError::unacceptableStatus(502)), 0, 3, false, errorsSection).printRetryLines);
    EXPECT_FALSE(ResponseDecision::decide(failed(HTTPError::timedOut()), 0, 3, false, errorsSection).printRetryLines);
}
