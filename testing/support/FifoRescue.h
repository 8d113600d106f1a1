#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

// Frees a reader that a FIFO planted at a store's path would hold for good, so
// a test of that fault fails instead of hanging: unless dismissed within
// seconds (real time), it opens the FIFO's other end and closes it again.
class FifoRescue {
public:
    FifoRescue(std::filesystem::path fifo, double seconds = 10);
    ~FifoRescue() { dismiss(); }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;

    // The reader is done; true when it needed the rescue (it blocked).
    bool dismiss();

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool dismissed_ = false;
    bool rescued_ = false;
    std::thread thread_;
};
