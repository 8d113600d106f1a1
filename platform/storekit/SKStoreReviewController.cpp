/*
 * Review requests go to a replaceable presenter kept in a function-local static and guarded by a
 * mutex; with none set, a line is printed.
 */
#include "storekit/SKStoreReviewController.h"

#include <mutex>

#include "foundation/StandardOutput.h"

namespace {
std::mutex mutex;
SKStoreReviewController::Presenter& presenter() {
    static SKStoreReviewController::Presenter current;
    return current;
}
}  // namespace

void SKStoreReviewController::requestReview(const UIWindowScene& scene) {
    Presenter answer;
    {
        std::lock_guard lock(mutex);
        // The presenter is copied under the lock and called after it is released, so a presenter
        // may call setPresenter.
        answer = presenter();
    }
    if (answer) answer(scene);
    else StandardOutput::print("Store review requested");
}

void SKStoreReviewController::setPresenter(Presenter next) {
    std::lock_guard lock(mutex);
    presenter() = std::move(next);
}
