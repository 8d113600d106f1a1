#include "uikit/CATransaction.h"

#include <utility>

#include "uikit/CALayer.h"

void CATransaction::whenCommitted(std::function<void(double now)> begin) {
    if (byFrames_) waiting_.push_back(std::move(begin));
    else begin(CACurrentMediaTime());
}

void CATransaction::setCommittedByFrames(bool byFrames) {
    byFrames_ = byFrames;
    if (!byFrames) commit();
}

void CATransaction::commit() {
    const double now = CACurrentMediaTime();
    // Taken out first: what a begin adds waits for the next commit.
    for (auto& begin : std::exchange(waiting_, {})) begin(now);
}
