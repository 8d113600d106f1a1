/*
 * Checks text() for one error of each RequestAppError factory: an empty criticalError object
 * renders as "[:]", and an authorization error's user_token is shown masked.
 */
#include <gtest/gtest.h>

#include "API/RequestAppError.h"

TEST(RequestAppError, TextOfEveryCase) {
    const nlohmann::json reply = {{"message", "no"}, {"user_token", "secret"}};
    struct Case {
        RequestAppError error;
        std::string text;
    };
    const std::vector<Case> cases{
        {RequestAppError::retry(4), "retry"},
        {RequestAppError::unknownError(), "unknown Error"},
        {RequestAppError::proxyError("proxy error", 310), "proxy error"},
        {RequestAppError::textError("", 5), ""},
        {RequestAppError::userInputError("offline", 0), "offline"},
        {RequestAppError::parseError("bad", 200), "bad"},
        {RequestAppError::criticalError(nlohmann::json::object(), 500), "[:]"},
        {RequestAppError::authorizationError(reply, 401), "[\"message\": \"no\", \"user_token\": \"<masked>\"]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.text(), c.text);
}
