#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

// Why an API call failed. A plain value: copied, never thrown.
class RequestAppError {
public:
    enum class Case {
        retry,
        authorizationError,
        badHttpError,
        notRequestError,
        invalidRequest,
        serverChangedError,
        criticalError,
        userInputError,
        textError,
        parseError,
        proxyError,
        unknownError,
    };

    static RequestAppError retry(std::int64_t attempt);
    static RequestAppError authorizationError(nlohmann::json reply, std::int64_t status);
    static RequestAppError badHttpError(nlohmann::json reply, std::int64_t status);
    static RequestAppError notRequestError(nlohmann::json reply, std::int64_t status);
    static RequestAppError invalidRequest(nlohmann::json reply, std::int64_t status);
    static RequestAppError serverChangedError(nlohmann::json reply, std::int64_t status);
    static RequestAppError criticalError(nlohmann::json reply, std::int64_t status);
    static RequestAppError userInputError(std::string text, std::int64_t code);
    static RequestAppError textError(std::string text, std::int64_t code);
    static RequestAppError parseError(std::string text, std::int64_t code);
    static RequestAppError proxyError(std::string text, std::int64_t code);
    static RequestAppError unknownError();

    Case kind() const { return kind_; }
    // The attempt number of retry.
    std::int64_t attempt() const { return attempt_; }
    // The decoded reply of the dictionary cases (an object).
    const nlohmann::json& reply() const { return reply_; }
    // The text of the text-and-code cases.
    const std::string& message() const { return message_; }
    // The HTTP status of the dictionary cases, the code of the text cases (a
    // service error code keeps its whole 64-bit value).
    std::int64_t code() const { return code_; }
    bool carriesReply() const;

    // One plain string for logs, analytics and comparisons.
    std::string text() const;

private:
    explicit RequestAppError(Case kind) : kind_(kind) {}
    static RequestAppError withReply(Case kind, nlohmann::json reply, std::int64_t status);
    static RequestAppError withText(Case kind, std::string text, std::int64_t code);

    Case kind_;
    std::int64_t attempt_ = 0;
    nlohmann::json reply_ = nlohmann::json::object();
    std::string message_;
    std::int64_t code_ = 0;
};
