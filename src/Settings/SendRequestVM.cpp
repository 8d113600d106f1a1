/*
 * Holds the ticket form's state and sends it. It starts with the topics from the language pack and
 * the e-mail from the cached user settings, and takes edits through its change methods, each of
 * which first clears its field's error. sendTapped validates, builds the request and posts it,
 * first reading the log on a worker when techInfo is set. Results come back through handleResult,
 * which retries, reports success, or logs and hands on a failure. Observers see everything through
 * loading, toast, success and the error streams.
 */
#include "Settings/SendRequestVM.h"

#include <algorithm>

#include "API/Models/UserDefaultsCodable.h"
#include "Settings/LogAttachment.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"

namespace {
const char* sendEvent = "send_ticket.btn.send";
}

SendRequestVM::SendRequestVM() {
    // Topics keep the pack's order until selectTheme reorders them.
    for (auto& topic : LangManager::shared().ticketTopics()) themes.push_back({std::move(topic.name), std::move(topic.key)});
    auto& settings = UserDefaultsHelper::shared();
    // Without cached settings or a stored user, the e-mail stays empty.
    if (auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings); cached && cached->user)
        email = cached->user->email.value_or("");
}

void SendRequestVM::textChanged(const std::string& value) {
    errorText.onNext(false);
    text = value;
}

void SendRequestVM::emailChanged(const std::string& value) {
    errorEmail.onNext(false);
    email = value;
}

void SendRequestVM::themeListOpened() { errorTheme.onNext(false); }

void SendRequestVM::selectTheme(int index) {
    // An index outside the topics changes nothing and leaves the previous selection.
    if (index < 0 || index >= static_cast<int>(themes.size())) return;
    // Moves only the chosen topic to the front, keeping the others in order, so the selection is
    // always index 0 afterwards.
    std::rotate(themes.begin(), themes.begin() + index, themes.begin() + index + 1);
    selectedIndexTheme = 0;
}

void SendRequestVM::sendTapped() {
    logSend();
    // A first send counts as attempt 0; retries come back through handleResult with the attempt
    // the result names.
    send(0);
}

bool SendRequestVM::validate() {
    // All three checks run, so every missing field is flagged at once, not just the first.
    bool valid = true;
    if (text.empty()) {
        errorText.onNext(true);
        valid = false;
    }
    // Only presence is checked; the address's form is left to the service.
    if (email.empty()) {
        errorEmail.onNext(true);
        valid = false;
    }
    // An empty selection means no topic has been chosen yet.
    if (!selectedIndexTheme) {
        errorTheme.onNext(true);
        valid = false;
    }
    return valid;
}

void SendRequestVM::send(std::int64_t attempt) {
    if (!validate()) {
        toast.onNext(LangManager::shared().errorText("ticket_empty_form"));
        return;
    }
    // This return comes before loading is set, so no spinner is left running.
    if (*selectedIndexTheme < 0 || *selectedIndexTheme >= static_cast<int>(themes.size())) return;
    loading.onNext(true);
    API::Main::SendRequest request;
    request.subjectId = themes[*selectedIndexTheme].key;
    request.message = text;
    request.userEmail = email;
    if (!techInfo) {
        post(request, attempt);
        return;
    }
    // The log may be large: it is read on a worker, and the request goes out
    // from the main loop as every other does.
    std::weak_ptr<SendRequestVM> weak = weak_from_this();
    DispatchQueue::global().async(
        [weak, request, attempt, storedURL = UserDefaultsHelper::shared().logsURL(), root = Paths::dataRoot()]() mutable {
            // A model already gone skips reading the log.
            if (weak.expired()) return;
            request.techInfo = LogAttachment::read(storedURL, root);
            DispatchQueue::main().async([weak, request = std::move(request), attempt] {
                if (auto self = weak.lock()) self->post(request, attempt);
            });
        });
}

void SendRequestVM::post(const API::Main::SendRequest& request, std::int64_t attempt) {
    std::weak_ptr<SendRequestVM> weak = weak_from_this();
    // Uses the long timeout, and resending is allowed for this request.
    request.request(attempt, /*longTimeout=*/true, /*noResend=*/false)
        .subscribe([weak](const ApiResult& result) {
            if (auto self = weak.lock()) self->handleResult(result);
        })
        .disposed(disposeBag);
}

void SendRequestVM::handleResult(const ApiResult& result) {
    // Loading is cleared first; a retry sets it again through send, which also validates the form
    // again.
    loading.onNext(false);
    if (auto retry = result.asRetry()) {
        send(retry->attempt);
    } else if (result.asSuccess()) {
        logSend();
        success.onNext(true);
    } else if (auto failure = result.asFailure()) {
        logSend(failure->error.text());
        handleError(failure->error);
    }
}

// The event goes out on the tap and again with the outcome, so a ticket
// that went through is counted twice.
void SendRequestVM::logSend(const std::optional<std::string>& errorCode) const {
    // topic_id is empty when no topic is chosen or the index is out of range.
    const bool chosen = selectedIndexTheme && *selectedIndexTheme >= 0 && *selectedIndexTheme < static_cast<int>(themes.size());
    nlohmann::json properties = {{"topic_id", chosen ? themes[*selectedIndexTheme].key : ""},
                                 {"send_tech", techInfo ? "1" : "0"}};
    // error_code is only present for a failed send.
    if (errorCode) properties["error_code"] = *errorCode;
    AnalyticsClient::shared().logEvent(sendEvent, properties);
}
