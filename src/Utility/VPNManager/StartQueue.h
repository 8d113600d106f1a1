#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Runs work one piece at a time, where each piece may go on in callbacks on
// other queues: a piece holds its turn (copied into its callbacks) and the
// next piece runs on the global queue once every copy of the turn is gone,
// however the piece ended. Thread-safe; must outlive the turns it hands out.
class StartQueue {
public:
    class Turn {
    public:
        explicit Turn(StartQueue& queue) : queue_(queue) {}
        ~Turn() { queue_.finished(); }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        StartQueue& queue_;
    };
    using TurnPtr = std::shared_ptr<const Turn>;
    using Work = std::function<void(TurnPtr)>;

    // Runs work now on the calling thread when nothing holds a turn; else
    // queues it behind the pieces queued before.
    void enqueue(Work work);

private:
    void finished();

    std::mutex mutex_;
    std::deque<Work> waiting_;
    bool busy_ = false;
};
