#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <curl/curl.h>

#include "foundation/MainLoopSource.h"

namespace net {

class Transfer;

// Runs every transfer on one curl multi handle, so all sessions share one
// connection pool. A transfer starts on the thread that adds it: the request
// leaves at once, without waiting for another thread to wake. The worker
// thread waits on the sockets libcurl names and carries transfers on from
// there (libcurl's multi-socket interface). Every call into libcurl holds the
// engine's lock, so the multi handle is only ever used by one thread at a time.
// Handed to the app's main loop as a source, the engine has the loop wait on
// those sockets instead: a reply is then read on the thread it is delivered
// on, with no thread to wake in between.
class TransferEngine {
public:
    static TransferEngine& shared();
    ~TransferEngine();

    void add(std::shared_ptr<Transfer> transfer);
    void remove(std::shared_ptr<Transfer> transfer);
    // Has the worker build the trust store for caFile, so no connection waits
    // for it later.
    void prepareTrust(const std::string& caFile);
    // The sockets and time-outs of every transfer, for the main loop to wait
    // on; the worker leaves them to the loop until the loop detaches.
    std::shared_ptr<MainLoopSource> mainLoopSource();

private:
    class LoopSource;

    TransferEngine();
    void setDrivenByMainLoop(bool driven);
    void run();
    void wake();
    // With mutex_ held: lets libcurl act on socket (or its time-outs) and
    // takes the transfers that ended.
    using Ended = std::vector<std::pair<std::shared_ptr<Transfer>, CURLcode>>;
    void drive(curl_socket_t socket, int events, Ended& ended);
    // With mutex_ held: drives a socket a wait reported on, or the time-out when due.
    void driveReady(const pollfd& descriptor, Ended& ended);
    void driveIfTimerDue(Ended& ended);

    static int onSocket(CURL* easy, curl_socket_t socket, int what, void* engine, void* socketData);
    static int onTimer(CURLM* multi, long timeoutMs, void* engine);

    std::mutex mutex_;
    CURLM* multi_ = nullptr;
    std::map<CURL*, std::shared_ptr<Transfer>> running_;
    std::map<curl_socket_t, int> sockets_;  // what libcurl waits for on each: CURL_POLL_IN, _OUT or _INOUT
    std::optional<std::chrono::steady_clock::time_point> timerDue_;
    std::optional<std::string> trustToPrepare_;
    bool stopping_ = false;
    bool drivenByMainLoop_ = false;
    int wakeFd_ = -1;
    std::thread worker_;
    // Outlives the engine's use by a loop source: a loop that goes after the
    // engine (at exit) finds it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace net
