/*
 * Sends one APIRequest and turns its reply into a single ApiResult on the observer. send logs the
 * request, picks the shared direct session or a freshly rebuilt proxy session, and starts the
 * transfer; handleResponse receives the reply and applies what ResponseDecision decides. A retry
 * is not resent here: the observer gets ApiResult::retry with the next attempt number and
 * completes, leaving the resend to the subscriber.
 */
#include "API/RequestSender.h"

#include "API/APIRequest.h"
#include "API/NetworkProxyService.h"
#include "API/ProxyManager.h"
#include "API/ResponseDecision.h"
#include "API/TextForm.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/Log.h"
#include "foundation/Date.h"
#include "foundation/DispatchQueue.h"
#include "foundation/StandardOutput.h"
#include "net/HTTPSession.h"

std::string RequestSender::reportText(const std::string& firstPart, const APIRequest& request) {
    const auto form = request.params();
    const std::string params = form ? TextForm::describe(*form) : "";
    std::string headers;
    if (auto list = request.headers(); !list.empty()) {
        nlohmann::json object = nlohmann::json::object();
        // Headers become a JSON object so TextForm renders them like the params.
        for (const auto& [name, value] : list) object[name] = value;
        headers = TextForm::describe(object);
    }
    // Parts are always joined with blank lines, so a request without params or headers still
    // yields four parts, some empty.
    return firstPart + "\n\n" + params + "\n\n" + request.address() + "\n\n" + headers;
}

void RequestSender::logReplyDate() { StandardOutput::print("DATE " + Date::now().description()); }

void RequestSender::emitRetry(const rx::Observer<ApiResult>& observer, std::int64_t attempt) {
    // Example: attempt 0 emits retry(1).
    observer.onNext(ApiResult::retry(attempt + 1));
    observer.onCompleted();
}

rx::DisposablePtr RequestSender::send(const rx::Observer<ApiResult>& observer, const Call& call) {
    const APIRequest& request = *call.request;
    auto form = request.params();
    // The attached log file would otherwise be copied into the log itself.
    Log().print(std::string("Request: ") + net::methodName(request.httpMethod()) + "; params: " +
                (form ? TextForm::describe(*form, "tech_info") : "") + " - " + Date::now().description());

    std::shared_ptr<net::HTTPSession> session;
    net::HTTPRequest http;
    // The session choice follows the stored switch, while the credential below follows
    // ProxyManager's in-memory switches.
    if (UserDefaultsHelper::shared().proxyEnabled()) {
        // Each proxied send rebuilds the session, so edited proxy fields take effect on the next
        // request.
        session = NetworkProxyService::shared().makeProxySessionAndGet();
        auto& proxy = ProxyManager::shared();
        if (proxy.auth() && proxy.enabledProxy()) http.credential = net::URLCredential{proxy.login(), proxy.password()};
    } else {
        session = net::HTTPSession::shared();
    }
    http.method = request.httpMethod();
    http.url = request.address();
    http.parameters = std::move(form);
    http.headers = request.headers();
    // The time-out depends on longTimeout and on the attempt, as APIRequest computes it.
    http.timeoutInterval = APIRequest::timeoutInterval(call.longTimeout, call.attempt);
    // Status validation is on here, unlike the proxy check in NetworkProxyService.
    http.validateStatus = true;
    http.parseBody = [](std::string_view body) -> std::any { return ResponseDecision::parseBody(body); };

    // The callback copies observer and call, and call's shared_ptr keeps the request alive until
    // the reply.
    auto task = session->dataTask(std::move(http), [observer, call](net::DataResponse response) {
        logReplyDate();
        handleResponse(std::move(response), observer, call);
    });
    // Disposing cancels the transfer.
    return rx::makeDisposable([task] { task->cancel(); });
}

void RequestSender::handleResponse(net::DataResponse response, const rx::Observer<ApiResult>& observer,
                                   const Call& call) {
    const bool proxyEnabled = ProxyManager::shared().enabledProxy();
    const auto decision = ResponseDecision::decide(std::move(response), call.attempt, call.maxRetry, proxyEnabled,
                                                   [](const std::string& type) { return LangManager::shared().errorText(type); });

    // Reporting and logging come before delivery, so they happen for results and retries alike.
    if (decision.reportFirstPart) call.request->reportError(reportText(*decision.reportFirstPart, *call.request), call.noResend);
    if (decision.loggedStatus)
        Log().print(std::string("Request: ") + net::methodName(call.request->httpMethod()) +
                    "; code:" + std::to_string(*decision.loggedStatus) + " - " + Date::now().description());
    // A result ends the call; retryAfter is looked at only when there is none.
    if (decision.result) {
        observer.onNext(*decision.result);
        observer.onCompleted();
        return;
    }
    if (decision.retryAfter) {
        if (decision.printRetryLines) {
            StandardOutput::print("retry+1 " + std::to_string(call.attempt + 1));
            StandardOutput::print("DATE observer.onNext " + Date::now().description());
        }
        // The retry reaches the caller on the main loop, like every other result.
        const std::int64_t attempt = call.attempt;
        DispatchQueue::main().asyncAfter(*decision.retryAfter, [observer, attempt] { emitRetry(observer, attempt); });
    }
}
