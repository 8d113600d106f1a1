// Replies no service would send: they end as an undecodable reply, never a crash.
#include <gtest/gtest.h>

#include "API/ResponseDecision.h"

TEST(HostileReply, NestingPastTheLimitIsAnUndecodableReply) {
    std::string deep = R"({"status":"ok","response":)";
    // Opens 100000 nested objects, each closed by one of the 100000 braces added next; the final
    // brace closes the outer object.
    for (int i = 0; i < 100000; ++i) deep += R"({"a":)";
    deep += "1" + std::string(100000, '}') + "}";
    net::DataResponse response;
    response.response = net::HTTPResponse{200, "https://h/v1/", {}};
    response.data = deep;

    // Below the attempt limit, the undecodable body gives no result, only a retry after 1.0. At
    // attempt 3 of 3 it ends as a parseError failure.
    auto early = ResponseDecision::decide(response, 0, 3, false, nullptr);
    EXPECT_FALSE(early.result);
    EXPECT_EQ(early.retryAfter, 1.0);
    auto last = ResponseDecision::decide(response, 3, 3, false, nullptr);
    ASSERT_TRUE(last.result && last.result->asFailure());
    EXPECT_EQ(last.result->asFailure()->error.kind(), RequestAppError::Case::parseError);
}
