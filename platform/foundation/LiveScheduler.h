#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/MainLoopSource.h"
#include "foundation/Scheduler.h"

// The app's scheduler: the main loop runs on the thread that calls run();
// global work runs on a small thread pool. Time is SteadyClock. When nothing
// is due the main loop waits on its queue and on the descriptors of its
// sources at once.
class LiveScheduler final : public Scheduler {
public:
    explicit LiveScheduler(unsigned globalThreads = 4);
    ~LiveScheduler() override;

    const Clock& clock() const override;
    void schedule(QueueKind queue, double delaySeconds, Task task) override;
    bool isMainThread() const override;

    // Runs the main loop on the calling thread until stop() is called.
    void run();
    // Runs due main work until predicate holds or timeoutSeconds of real time pass.
    // Returns whether predicate held. For drivers that wait on a real event.
    bool runUntil(const std::function<bool()>& predicate, double timeoutSeconds);
    void stop();
    // From the main thread. The source is waited on until this scheduler goes.
    void addSource(std::shared_ptr<MainLoopSource> source);
    // How many main tasks have run so far; read on the main thread. Views
    // change only in what the main loop runs, so a window compares this to
    // know whether its picture may be stale.
    std::uint64_t mainTasksRun() const { return mainTasksRun_; }
    // Ends the global queue and lets the sources go: later work is dropped,
    // and work under way is waited for at most patienceSeconds (real time).
    // True when every worker has ended. A program calls it before it returns,
    // so no worker still runs while the program's statics are destroyed; when
    // it answers false, a worker is still at work whose result nobody will
    // take, and the program ends without destroying its statics (ProcessExit).
    bool shutdown(double patienceSeconds = std::numeric_limits<double>::infinity());

private:
    struct Queue;
    void globalWorker();
    bool runOneMainTask(std::unique_lock<std::mutex>& lock, double maxWaitSeconds);
    // Waits, without the lock, until main work may be due, a source reports
    // or the time is up.
    void waitOnMain(std::unique_lock<std::mutex>& lock, double untilMonotonic);
    void wakeMain();

    SteadyClock clock_;
    std::mutex mutex_;
    int mainWakeFd_ = -1;
    bool mainWaiting_ = false;  // under mutex_: the main loop is in (or about to enter) its wait
    std::vector<std::shared_ptr<MainLoopSource>> sources_;
    std::condition_variable globalWake_;
    std::multimap<double, Task> mainQueue_;
    std::multimap<double, Task> globalQueue_;
    std::vector<std::thread> workers_;
    std::size_t workersRunning_ = 0;  // under mutex_: workers not yet out of their loop
    std::condition_variable workerEnded_;
    std::atomic<std::thread::id> mainThread_;
    std::uint64_t mainTasksRun_ = 0;  // main thread only
    bool stopping_ = false;
    bool shutdown_ = false;
};
