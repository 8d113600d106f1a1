/*
 * Maps each kind of request failure to the text a screen shows, and publishes that text on the
 * error subject.
 */
#include "App/ViewModel.h"

std::string ViewModel::errorText(const RequestAppError& failure) {
    using Case = RequestAppError::Case;
    switch (failure.kind()) {
        // A retry yields an empty text, which handleError still emits.
        case Case::retry: return "";
        case Case::authorizationError:
        case Case::badHttpError:
        case Case::notRequestError:
        case Case::invalidRequest:
        case Case::serverChangedError:
        case Case::criticalError: {
            const auto& reply = failure.reply();
            // These kinds show the reply's "message" string when the reply is an object holding
            // one; otherwise they show the fixed text.
            if (reply.is_object()) {
                auto it = reply.find("message");
                if (it != reply.end() && it->is_string()) return it->get<std::string>();
            }
            return "authorization Error";
        }
        // Message and code go on two lines: message "Wrong code" with code 400 gives "Wrong
        // code\n400".
        case Case::userInputError: return failure.message() + "\n" + std::to_string(failure.code());
        case Case::textError: return failure.message();
        case Case::parseError: return "parse Error";
        case Case::proxyError: return "proxy Error";
        case Case::unknownError: return "unknown Error";
    }
    return "unknown Error";
}

void ViewModel::handleError(const RequestAppError& failure) { error.onNext(errorText(failure)); }
