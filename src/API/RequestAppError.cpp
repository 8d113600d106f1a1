/*
 * Builds RequestAppError values through named factories that each fix the case and fill only the
 * fields that case uses: a reply and status, a text and code, or an attempt number. Fields a case
 * doesn't use keep their defaults, an empty object, empty text or zero. text() collapses any case
 * into one string.
 */
#include "API/RequestAppError.h"

#include "API/TextForm.h"

// Shared by the six reply cases, the same six that carriesReply lists.
RequestAppError RequestAppError::withReply(Case kind, nlohmann::json reply, std::int64_t status) {
    RequestAppError error(kind);
    error.reply_ = std::move(reply);
    error.code_ = status;
    return error;
}

RequestAppError RequestAppError::withText(Case kind, std::string text, std::int64_t code) {
    RequestAppError error(kind);
    error.message_ = std::move(text);
    error.code_ = code;
    return error;
}

// Only the attempt is set; code() stays 0.
RequestAppError RequestAppError::retry(std::int64_t attempt) {
    RequestAppError error(Case::retry);
    error.attempt_ = attempt;
    return error;
}

RequestAppError RequestAppError::authorizationError(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::authorizationError, std::move(reply), status);
}
RequestAppError RequestAppError::badHttpError(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::badHttpError, std::move(reply), status);
}
RequestAppError RequestAppError::notRequestError(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::notRequestError, std::move(reply), status);
}
RequestAppError RequestAppError::invalidRequest(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::invalidRequest, std::move(reply), status);
}
RequestAppError RequestAppError::serverChangedError(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::serverChangedError, std::move(reply), status);
}
RequestAppError RequestAppError::criticalError(nlohmann::json reply, std::int64_t status) {
    return withReply(Case::criticalError, std::move(reply), status);
}
RequestAppError RequestAppError::userInputError(std::string text, std::int64_t code) {
    return withText(Case::userInputError, std::move(text), code);
}
RequestAppError RequestAppError::textError(std::string text, std::int64_t code) {
    return withText(Case::textError, std::move(text), code);
}
RequestAppError RequestAppError::parseError(std::string text, std::int64_t code) {
    return withText(Case::parseError, std::move(text), code);
}
RequestAppError RequestAppError::proxyError(std::string text, std::int64_t code) {
    return withText(Case::proxyError, std::move(text), code);
}
RequestAppError RequestAppError::unknownError() { return RequestAppError(Case::unknownError); }

// Must stay in step with the factories that call withReply, since text() relies on it to pick
// reply_ over message_.
bool RequestAppError::carriesReply() const {
    switch (kind_) {
        case Case::authorizationError:
        case Case::badHttpError:
        case Case::notRequestError:
        case Case::invalidRequest:
        case Case::serverChangedError:
        case Case::criticalError: return true;
        default: return false;
    }
}

// Example: a badHttpError gives TextForm's rendering of its reply, a parseError gives its message
// as given, and unknownError gives the fixed text whatever code it holds.
std::string RequestAppError::text() const {
    if (kind_ == Case::retry) return "retry";
    if (kind_ == Case::unknownError) return "unknown Error";
    if (carriesReply()) return TextForm::describe(reply_);
    return message_;
}
