/*
 * Each queue is a function-local singleton holding only its QueueKind; async and asyncAfter hand
 * the task to whichever scheduler is current at the call, async with zero delay.
 */
#include "foundation/DispatchQueue.h"

DispatchQueue& DispatchQueue::main() {
    static DispatchQueue queue(QueueKind::main);
    return queue;
}

DispatchQueue& DispatchQueue::global() {
    static DispatchQueue queue(QueueKind::global);
    return queue;
}

void DispatchQueue::async(std::function<void()> task) const { Scheduler::current().schedule(kind_, 0.0, std::move(task)); }

void DispatchQueue::asyncAfter(double seconds, std::function<void()> task) const {
    Scheduler::current().schedule(kind_, seconds, std::move(task));
}

bool isMainThread() { return Scheduler::current().isMainThread(); }
