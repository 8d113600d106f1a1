/*
 * Owns the one curl multi handle every transfer runs on, plus the worker thread that waits on the
 * sockets libcurl asks for. libcurl reports its sockets and its next time-out through onSocket and
 * onTimer, which fill sockets_ and timerDue_. Either the worker's poll or, once a LoopSource is
 * attached, the app's main loop waits on those, and drive lets libcurl act. Finished transfers are
 * collected under mutex_ and their completions run only after it is released. drivenByMainLoop_
 * decides which of the two waits on the sockets, and the eventfd wakes the worker whenever that or
 * the socket set changes.
 */
#include "net/TransferEngine.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include "foundation/Scheduler.h"
#include "net/Transfer.h"
#include "net/TrustStore.h"

namespace net {

namespace {
// CURL_POLL_INOUT carries both the IN and OUT bits, so it maps to POLLIN|POLLOUT; CURL_POLL_REMOVE
// never reaches here because onSocket erases those sockets.
short pollEvents(int what) {
    return static_cast<short>((what & CURL_POLL_IN ? POLLIN : 0) | (what & CURL_POLL_OUT ? POLLOUT : 0));
}

// Completions are handed over outside the engine's lock.
void finish(std::vector<std::pair<std::shared_ptr<Transfer>, CURLcode>>& ended) {
    // Runs after mutex_ is released, so a completion that calls add or remove does not lock the
    // non-recursive mutex a second time.
    for (auto& [transfer, code] : ended) transfer->finishedInEngine(code);
    ended.clear();
}
}  // namespace

class TransferEngine::LoopSource final : public MainLoopSource {
public:
    LoopSource(TransferEngine& engine, std::weak_ptr<bool> alive) : engine_(engine), alive_(std::move(alive)) {}

    // Returns the loop's wait in seconds, or -1 for no time-out. A timer due in 250 ms gives 0.25;
    // one already past is clamped to 0 so the loop does not wait at all.
    double prepare(std::vector<pollfd>& descriptors) override {
        std::lock_guard lock(engine_.mutex_);
        for (const auto& [socket, what] : engine_.sockets_) descriptors.push_back(pollfd{socket, pollEvents(what), 0});
        if (!engine_.timerDue_) return -1;
        return std::max(0.0, std::chrono::duration<double>(*engine_.timerDue_ - std::chrono::steady_clock::now()).count());
    }

    // Drives every ready socket and then any due timer under one lock, and calls the completions
    // only after the lock is gone.
    void dispatch(const pollfd* descriptors, std::size_t count) override {
        Ended ended;
        {
            std::lock_guard lock(engine_.mutex_);
            for (std::size_t i = 0; i < count; ++i) engine_.driveReady(descriptors[i], ended);
            engine_.driveIfTimerDue(ended);
        }
        finish(ended);
    }

    // At exit the static engine may already be destroyed; then alive_ has expired and engine_ is
    // left untouched.
    void detached() override {
        if (alive_.lock()) engine_.setDrivenByMainLoop(false);
    }

private:
    TransferEngine& engine_;
    std::weak_ptr<bool> alive_;
};

// A function-local static, built on first use and destroyed at exit, after which
// LoopSource::detached no longer reaches it.
TransferEngine& TransferEngine::shared() {
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // Keep a handful of idle connections per host for reuse.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &TransferEngine::onSocket);
    curl_multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &TransferEngine::onTimer);
    curl_multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
    // Non-blocking, so wake never stalls a caller and the worker's read of the counter returns
    // even when it is empty.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Started last, once multi_ and wakeFd_ exist, because run reads both.
    worker_ = std::thread([this] { run(); });
}

TransferEngine::~TransferEngine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The worker may be blocked in poll with no time-out, so it needs this write to see stopping_.
    wake();
    if (worker_.joinable()) worker_.join();
    for (auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    curl_multi_cleanup(multi_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Each write adds 1 to the eventfd counter, which makes it readable for the worker's poll; the
// result is ignored on purpose.
void TransferEngine::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

// libcurl calls this from inside curl_multi_add_handle or curl_multi_socket_action, so mutex_ is
// already held by the engine method that made that call.
int TransferEngine::onSocket(CURL*, curl_socket_t socket, int what, void* engine, void*) {
    auto& sockets = static_cast<TransferEngine*>(engine)->sockets_;
    if (what == CURL_POLL_REMOVE)
        sockets.erase(socket);
    else
        sockets[socket] = what;
    return 0;
}

// A negative timeoutMs drops the timer, and 0 means libcurl wants to act at once.
int TransferEngine::onTimer(CURLM*, long timeoutMs, void* engine) {
    auto& due = static_cast<TransferEngine*>(engine)->timerDue_;
    if (timeoutMs < 0)
        due.reset();
    else
        due = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

void TransferEngine::drive(curl_socket_t socket, int events, Ended& ended) {
    int active = 0;
    curl_multi_socket_action(multi_, socket, events, &active);
    int queued = 0;
    // Collects every finished handle that libcurl reports. A handle that is no longer in running_,
    // because remove took it out, is skipped.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        auto found = running_.find(easy);
        if (found == running_.end()) continue;
        ended.emplace_back(found->second, code);
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
    }
}

void TransferEngine::add(std::shared_ptr<Transfer> transfer) {
    Ended ended;
    bool drivenByMainLoop = false;
    {
        std::lock_guard lock(mutex_);
        CURL* easy = transfer->handle();
        // Adding a handle that is already running does nothing.
        if (running_.count(easy)) return;
        if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
            ended.emplace_back(std::move(transfer), CURLE_FAILED_INIT);
        } else {
            running_[easy] = std::move(transfer);
            // Connects, or writes the request on a kept connection, right here.
            drive(CURL_SOCKET_TIMEOUT, 0, ended);
        }
        drivenByMainLoop = drivenByMainLoop_;
    }
    // Whoever waits must now wait on the sockets this transfer uses too: the
    // main loop looks again before its next wait, unless it waits already.
    if (!drivenByMainLoop)
        wake();
    else if (!Scheduler::current().isMainThread())
        Scheduler::current().schedule(QueueKind::main, 0, [] {});
    finish(ended);
}

void TransferEngine::remove(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        CURL* easy = transfer->handle();
        // A transfer that already finished, or was never added, has nothing to remove.
        if (!running_.erase(easy)) return;
        curl_multi_remove_handle(multi_, easy);
        if (drivenByMainLoop_) return;  // the loop leaves the socket out of its next wait
    }
    wake();
}

std::shared_ptr<MainLoopSource> TransferEngine::mainLoopSource() {
    setDrivenByMainLoop(true);
    return std::make_shared<LoopSource>(*this, alive_);
}

void TransferEngine::setDrivenByMainLoop(bool driven) {
    {
        std::lock_guard lock(mutex_);
        drivenByMainLoop_ = driven;
    }
    wake();  // the worker takes up or leaves the sockets
}

void TransferEngine::driveReady(const pollfd& descriptor, Ended& ended) {
    // For example, POLLIN|POLLHUP becomes CURL_CSELECT_IN|CURL_CSELECT_ERR.
    if (!descriptor.revents) return;
    const int events = (descriptor.revents & POLLIN ? CURL_CSELECT_IN : 0) | (descriptor.revents & POLLOUT ? CURL_CSELECT_OUT : 0) |
                       (descriptor.revents & (POLLERR | POLLHUP | POLLNVAL) ? CURL_CSELECT_ERR : 0);
    // A socket libcurl dropped meanwhile is none of its business any more.
    if (sockets_.count(descriptor.fd)) drive(descriptor.fd, events, ended);
}

void TransferEngine::driveIfTimerDue(Ended& ended) {
    if (!timerDue_ || *timerDue_ > std::chrono::steady_clock::now()) return;
    // Cleared before driving, because drive may call onTimer to set the next due time, and a reset
    // afterwards would erase it.
    timerDue_.reset();
    drive(CURL_SOCKET_TIMEOUT, 0, ended);
}

void TransferEngine::prepareTrust(const std::string& caFile) {
    {
        std::lock_guard lock(mutex_);
        trustToPrepare_ = caFile;
    }
    wake();
}

void TransferEngine::run() {
    std::vector<pollfd> watched;
    Ended ended;
    for (;;) {
        std::optional<std::string> trust;
        int timeoutMs = -1;
        {
            std::lock_guard lock(mutex_);
            // Checked at the start of every turn, under the same lock the destructor uses to set
            // it.
            if (stopping_) return;
            trust.swap(trustToPrepare_);
            watched.assign(1, pollfd{wakeFd_, POLLIN, 0});
            if (!drivenByMainLoop_)
                for (const auto& [socket, what] : sockets_) watched.push_back(pollfd{socket, pollEvents(what), 0});
            if (timerDue_ && !drivenByMainLoop_) {
                // Rounded up so the poll does not end just before the due time and spin: 0.3 ms
                // left becomes 1 ms, not 0.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*timerDue_ - std::chrono::steady_clock::now());
                timeoutMs = static_cast<int>(std::max<long long>(0, left.count()));
            }
        }
        // The trust store is built outside the lock, so add and remove are not held up. The loop
        // then starts over to rebuild the watch list.
        if (trust) {
            TrustStore::shared().prepare(*trust);
            continue;
        }
        // On an error (EINTR) no revents are set: only the timer is looked at.
        ::poll(watched.data(), watched.size(), timeoutMs);
        if (watched[0].revents) {
            std::uint64_t count = 0;
            // Reading an eventfd resets its counter to zero, so the next poll blocks again until
            // another wake.
            [[maybe_unused]] auto read = ::read(wakeFd_, &count, sizeof count);
        }
        {
            std::lock_guard lock(mutex_);
            // Entry 0 is the eventfd, so the sockets start at index 1.
            for (size_t i = 1; i < watched.size(); ++i) driveReady(watched[i], ended);
            if (!drivenByMainLoop_) driveIfTimerDue(ended);
        }
        finish(ended);
    }
}

}  // namespace net
