/*
 * Sends failure reports as SendBackError requests and keeps each subscription in pending_ under an
 * id until its completion arrives, so a report outlives whoever started it. Completion can arrive
 * during subscribe(), before the subscription is stored. In that case finished() marks the id in
 * finishedEarly_, and reportError drops the subscription instead of storing it.
 */
#include "API/FailureReporter.h"

#include "API/APIRequest.h"
#include "API/Requests/SendBackError.h"
#include "analytics/AnalyticsClient.h"

FailureReporter& FailureReporter::shared() {
    static FailureReporter* reporter = new FailureReporter();  // lives for the whole run
    return *reporter;
}

void FailureReporter::reportError(std::shared_ptr<const APIRequest> request, const std::string& text, bool noResend) {
    if (dynamic_cast<const API::Main::SendBackError*>(request.get())) return;
    AnalyticsClient::shared().logEvent("send_data_reserve", nlohmann::json::object());

    std::uint64_t id = 0;
    {
        std::lock_guard lock(mutex_);
        // The id is taken before subscribing so that an early completion already has a key to
        // mark.
        id = nextId_++;
    }
    // Attempt 2 gives the report a 15-second timeout.
    auto observable = API::Main::SendBackError(text).request(2, false, false);
    auto subscription = observable.subscribe(
        [this, request, text, noResend](const ApiResult& result) { handleReportResult(result, request, text, noResend); },
        [this, id] { finished(id); });
    std::lock_guard lock(mutex_);
    // The report has already completed, so nothing is kept.
    if (finishedEarly_.erase(id)) return;
    pending_[id] = subscription;
}

void FailureReporter::finished(std::uint64_t id) {
    // Declared before the lock so that the last copy of the subscription is released after the
    // mutex is unlocked.
    rx::Subscription done;
    std::lock_guard lock(mutex_);
    auto found = pending_.find(id);
    if (found == pending_.end()) {
        finishedEarly_[id] = true;
        return;
    }
    done = found->second;
    pending_.erase(found);
}

void FailureReporter::handleReportResult(const ApiResult& result, const std::shared_ptr<const APIRequest>& request,
                                         const std::string& text, bool noResend) {
    if (const auto* failure = result.asFailure()) {
        AnalyticsClient::shared().logEvent("load.error_send_data_reserve", {{"error_code", failure->error.text()}});
    } else if (result.asRetry() && !noResend) {
        // The resend is made with noResend set, so a request is reported at most twice.
        reportError(request, text, true);
    }
}

size_t FailureReporter::pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
}
