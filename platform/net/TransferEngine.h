#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <curl/curl.h>

namespace net {

class Transfer;

// The worker that runs every transfer: one curl multi handle on one thread, so
// all sessions share one connection pool.
class TransferEngine {
public:
    static TransferEngine& shared();
    ~TransferEngine();

    void add(std::shared_ptr<Transfer> transfer);
    void remove(std::shared_ptr<Transfer> transfer);
    // Has the worker build the trust store for caFile before it takes the
    // next transfer, so no connection waits for it later.
    void prepareTrust(const std::string& caFile);

private:
    TransferEngine();
    void run();
    void applyCommands();
    void collectFinished();

    struct Command {
        bool add;
        std::shared_ptr<Transfer> transfer;
    };

    CURLM* multi_ = nullptr;
    std::mutex mutex_;
    std::deque<Command> commands_;
    std::optional<std::string> trustToPrepare_;
    bool stopping_ = false;
    std::map<CURL*, std::shared_ptr<Transfer>> running_;  // worker thread only
    std::thread worker_;
};

}  // namespace net
