#pragma once

#include <functional>

#include "foundation/Scheduler.h"

// The app's view of the current scheduler, as the phone's dispatch queues.
class DispatchQueue {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();

    void async(std::function<void()> task) const;
    void asyncAfter(double seconds, std::function<void()> task) const;

private:
    explicit DispatchQueue(QueueKind kind) : kind_(kind) {}
    QueueKind kind_;
};

// True on the main loop.
bool isMainThread();
