#include "Utility/VPNManager/StartQueue.h"

#include "foundation/DispatchQueue.h"

void StartQueue::enqueue(Work work) {
    {
        std::lock_guard lock(mutex_);
        if (busy_) {
            waiting_.push_back(std::move(work));
            return;
        }
        busy_ = true;
    }
    work(std::make_shared<const Turn>(*this));
}

void StartQueue::finished() {
    Work next;
    {
        std::lock_guard lock(mutex_);
        if (waiting_.empty()) {
            busy_ = false;
            return;
        }
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    // The turn goes with the task, so a task that is dropped unrun still hands it on.
    DispatchQueue::global().async([next = std::move(next), turn = std::make_shared<const Turn>(*this)] { next(turn); });
}
