#include "foundation/LiveScheduler.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {
// Longest single wait; far enough to mean "until woken", near enough not to
// overflow the clock's representation.
constexpr double maxWait = 3600.0;
// runUntil re-checks its predicate at least this often, for predicates that
// change without main work arriving.
constexpr double predicateSlice = 0.01;

std::chrono::steady_clock::time_point toTimePoint(double monotonicSeconds) {
    using namespace std::chrono;
    return steady_clock::time_point(duration_cast<steady_clock::duration>(duration<double>(monotonicSeconds)));
}

// The scheduler whose global worker this thread is, if any.
thread_local const LiveScheduler* workerOf = nullptr;
}  // namespace

LiveScheduler::LiveScheduler(unsigned globalThreads)
    : mainWakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), mainThread_(std::this_thread::get_id()) {
    globalThreads = std::max(1u, globalThreads);
    workersRunning_ = globalThreads;
    workers_.reserve(globalThreads);
    for (unsigned i = 0; i < globalThreads; ++i) workers_.emplace_back([this] { globalWorker(); });
}

// Waits for every worker, also one an earlier shutdown left to its work: the
// workers use this object to their last step.
LiveScheduler::~LiveScheduler() {
    shutdown();
    if (mainWakeFd_ >= 0) ::close(mainWakeFd_);
}

bool LiveScheduler::shutdown(double patienceSeconds) {
    std::vector<std::shared_ptr<MainLoopSource>> sources;
    bool allEnded = false;
    {
        std::unique_lock lock(mutex_);
        shutdown_ = true;
        sources.swap(sources_);
        globalWake_.notify_all();
        wakeMain();
        // Dropped from inside a global task: that worker cannot wait for itself.
        const std::size_t calling = workerOf == this ? 1 : 0;
        const auto ended = [&] { return workersRunning_ <= calling; };
        if (patienceSeconds < maxWait)
            workerEnded_.wait_for(lock, std::chrono::duration<double>(std::max(0.0, patienceSeconds)), ended);
        else
            workerEnded_.wait(lock, ended);
        allEnded = ended();
    }
    for (auto& worker : workers_) {
        if (!worker.joinable()) continue;
        // A worker still at its task is left to it; the others are out of their loop.
        if (allEnded && worker.get_id() != std::this_thread::get_id())
            worker.join();
        else
            worker.detach();
    }
    for (auto& source : sources) source->detached();
    return allEnded;
}

const Clock& LiveScheduler::clock() const { return clock_; }

void LiveScheduler::schedule(QueueKind queue, double delaySeconds, Task task) {
    if (!task) return;
    const double due = clock_.monotonic() + clampDelay(delaySeconds);
    std::lock_guard lock(mutex_);
    if (shutdown_) return;
    (queue == QueueKind::main ? mainQueue_ : globalQueue_).emplace(due, std::move(task));
    // Woken under the lock: once the task is seen the scheduler may go.
    if (queue == QueueKind::global)
        globalWake_.notify_one();
    else if (mainWaiting_)  // a busy loop looks at its queue anyway
        wakeMain();
}

void LiveScheduler::wakeMain() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(mainWakeFd_, &one, sizeof one);
}

void LiveScheduler::addSource(std::shared_ptr<MainLoopSource> source) {
    if (!source) return;
    std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
}

void LiveScheduler::waitOnMain(std::unique_lock<std::mutex>& lock, double untilMonotonic) {
    mainWaiting_ = true;
    const auto sources = sources_;
    lock.unlock();

    std::vector<pollfd> descriptors{pollfd{mainWakeFd_, POLLIN, 0}};
    std::vector<std::size_t> firsts;
    double wait = untilMonotonic - clock_.monotonic();
    for (const auto& source : sources) {
        firsts.push_back(descriptors.size());
        const double most = source->prepare(descriptors);
        if (most >= 0) wait = std::min(wait, most);
    }
    wait = std::clamp(wait, 0.0, maxWait);
    timespec timeout{};
    timeout.tv_sec = static_cast<time_t>(wait);
    timeout.tv_nsec = static_cast<long>((wait - static_cast<double>(timeout.tv_sec)) * 1e9);
    // An interrupted wait (EINTR) reports nothing; the loop looks again.
    ::ppoll(descriptors.data(), descriptors.size(), &timeout, nullptr);
    if (descriptors[0].revents) {
        std::uint64_t count = 0;
        [[maybe_unused]] auto read = ::read(mainWakeFd_, &count, sizeof count);
    }

    lock.lock();
    mainWaiting_ = false;
    if (sources.empty()) return;
    // Work the sources queue now needs no wake-up: the loop looks next.
    lock.unlock();
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::size_t end = i + 1 < sources.size() ? firsts[i + 1] : descriptors.size();
        sources[i]->dispatch(descriptors.data() + firsts[i], end - firsts[i]);
    }
    lock.lock();
}

bool LiveScheduler::isMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

void LiveScheduler::globalWorker() {
    workerOf = this;
    std::unique_lock lock(mutex_);
    while (!shutdown_) {
        if (globalQueue_.empty()) {
            globalWake_.wait(lock);
            continue;
        }
        auto first = globalQueue_.begin();
        if (first->first > clock_.monotonic()) {
            globalWake_.wait_until(lock, toTimePoint(first->first));
            continue;
        }
        Task task = std::move(first->second);
        globalQueue_.erase(first);
        lock.unlock();
        task();
        task = nullptr;  // captures die outside the lock: they may schedule
        lock.lock();
    }
    --workersRunning_;
    workerEnded_.notify_all();
}

bool LiveScheduler::runOneMainTask(std::unique_lock<std::mutex>& lock, double maxWaitSeconds) {
    const double now = clock_.monotonic();
    const double limit = now + std::clamp(maxWaitSeconds, 0.0, maxWait);
    if (!mainQueue_.empty()) {
        auto first = mainQueue_.begin();
        if (first->first <= now) {
            Task task = std::move(first->second);
            mainQueue_.erase(first);
            ++mainTasksRun_;
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            return true;
        }
        waitOnMain(lock, std::min(first->first, limit));
        return false;
    }
    waitOnMain(lock, limit);
    return false;
}

void LiveScheduler::run() {
    mainThread_.store(std::this_thread::get_id());
    std::unique_lock lock(mutex_);
    while (!stopping_ && !shutdown_) runOneMainTask(lock, maxWait);
    stopping_ = false;
}

bool LiveScheduler::runUntil(const std::function<bool()>& predicate, double timeoutSeconds) {
    mainThread_.store(std::this_thread::get_id());
    const double deadline = clock_.monotonic() + std::max(0.0, timeoutSeconds);
    for (;;) {
        if (predicate()) return true;
        const double now = clock_.monotonic();
        if (now >= deadline) return false;
        std::unique_lock lock(mutex_);
        if (shutdown_) return predicate();
        runOneMainTask(lock, std::min(deadline - now, predicateSlice));
    }
}

void LiveScheduler::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wakeMain();
}
