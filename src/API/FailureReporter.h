#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "API/ApiResult.h"
#include "rx/Disposable.h"

class APIRequest;

// Reports requests that failed for good to the reserve endpoint
// ("connect.back.error"). A report lives until its result arrives, whoever
// started it; a report whose own result is a retry is sent once more.
class FailureReporter {
public:
    static FailureReporter& shared();

    // Starts one report about request and returns at once. A failing report is
    // never itself reported, so reports cannot chain.
    void reportError(std::shared_ptr<const APIRequest> request, const std::string& text, bool noResend);
    void handleReportResult(const ApiResult& result, const std::shared_ptr<const APIRequest>& request,
                            const std::string& text, bool noResend);

    // Reports still waiting for their result.
    size_t pendingCount() const;

private:
    FailureReporter() = default;
    void finished(std::uint64_t id);

    mutable std::mutex mutex_;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, rx::Subscription> pending_;
    std::map<std::uint64_t, bool> finishedEarly_;
};
