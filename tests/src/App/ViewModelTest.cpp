/*
 * Checks the text ViewModel.handleError emits on its error stream for each RequestAppError kind.
 * It also checks that the toast stream does not replay values sent before anyone subscribed.
 */
#include <gtest/gtest.h>

#include "App/ViewModel.h"

TEST(ViewModelTest, HandleErrorEmitsOneTextPerCase) {
    struct Case {
        RequestAppError error;
        std::string text;
    };
    // A retry emits an empty text. Authorization and critical errors show the JSON "message" only
    // when it is a string, and otherwise fall back to "authorization Error". User-input errors add
    // the code on a new line, even when the code is 0.
    std::vector<Case> cases{
        {RequestAppError::retry(3), ""},
        {RequestAppError::authorizationError({{"message", "Token expired"}}, 401), "Token expired"},
        {RequestAppError::authorizationError({{"message", 42}}, 401), "authorization Error"},
        {RequestAppError::authorizationError(nlohmann::json::object(), 401), "authorization Error"},
        {RequestAppError::criticalError({{"message", "Down"}}, 500), "Down"},
        {RequestAppError::criticalError({{"other", "x"}}, 500), "authorization Error"},
        {RequestAppError::badHttpError({{"message", "Bad"}}, 405), "Bad"},
        {RequestAppError::userInputError("No connection", 0), "No connection\n0"},
        {RequestAppError::userInputError("Expectation", 417), "Expectation\n417"},
        {RequestAppError::textError("Wrong code", 12), "Wrong code"},
        {RequestAppError::parseError("bad json", 200), "parse Error"},
        {RequestAppError::proxyError("proxy down", 310), "proxy Error"},
        {RequestAppError::unknownError(), "unknown Error"},
    };
    ViewModel model;
    std::vector<std::string> emitted;
    auto subscription = model.error.subscribe([&](const std::string& text) { emitted.push_back(text); });
    for (const auto& c : cases) {
        // The list is cleared for each case, so every case must emit exactly one text.
        emitted.clear();
        model.handleError(c.error);
        EXPECT_EQ(emitted, std::vector<std::string>{c.text}) << c.error.text();
    }
    subscription.dispose();
}

TEST(ViewModelTest, TextsSentBeforeTheScreenBindsReachNobody) {
    ViewModel model;
    // The toast stream keeps no value, so "early" is lost because nobody was subscribed.
    model.toast.onNext("early");
    std::vector<std::string> seen;
    auto subscription = model.toast.subscribe([&](const std::string& text) { seen.push_back(text); });
    model.toast.onNext("late");
    EXPECT_EQ(seen, std::vector<std::string>{"late"});
    subscription.dispose();
}
