#include "support/FifoRescue.h"

#include <fcntl.h>
#include <unistd.h>

FifoRescue::FifoRescue(std::filesystem::path fifo, double seconds)
    : thread_([this, fifo = std::move(fifo), seconds] {
          std::unique_lock lock(mutex_);
          if (done_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return dismissed_; })) return;
          rescued_ = true;
          // A reader blocked in open wakes once a writer comes; the close then ends its read.
          const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
      }) {}

bool FifoRescue::dismiss() {
    {
        std::lock_guard lock(mutex_);
        dismissed_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return rescued_;
}
