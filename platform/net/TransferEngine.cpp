#include "net/TransferEngine.h"

#include "net/Transfer.h"
#include "net/TrustStore.h"

namespace net {

TransferEngine& TransferEngine::shared() {
    static TransferEngine engine;
    return engine;
}

TransferEngine::TransferEngine() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    multi_ = curl_multi_init();
    // Keep a handful of idle connections per host for reuse.
    curl_multi_setopt(multi_, CURLMOPT_MAX_HOST_CONNECTIONS, 0L);
    worker_ = std::thread([this] { run(); });
}

TransferEngine::~TransferEngine() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    curl_multi_wakeup(multi_);
    if (worker_.joinable()) worker_.join();
    for (auto& [easy, transfer] : running_) curl_multi_remove_handle(multi_, easy);
    running_.clear();
    commands_.clear();
    curl_multi_cleanup(multi_);
}

void TransferEngine::prepareTrust(const std::string& caFile) {
    {
        std::lock_guard lock(mutex_);
        trustToPrepare_ = caFile;
    }
    curl_multi_wakeup(multi_);
}

void TransferEngine::add(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({true, std::move(transfer)});
    }
    curl_multi_wakeup(multi_);
}

void TransferEngine::remove(std::shared_ptr<Transfer> transfer) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({false, std::move(transfer)});
    }
    curl_multi_wakeup(multi_);
}

void TransferEngine::applyCommands() {
    std::deque<Command> commands;
    std::optional<std::string> trust;
    {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
        trust.swap(trustToPrepare_);
    }
    if (trust) TrustStore::shared().prepare(*trust);
    for (auto& command : commands) {
        CURL* easy = command.transfer->handle();
        if (command.add) {
            if (running_.count(easy)) continue;
            if (curl_multi_add_handle(multi_, easy) == CURLM_OK) {
                running_[easy] = command.transfer;
            } else {
                command.transfer->finishedOnWorker(CURLE_FAILED_INIT);
            }
        } else if (running_.erase(easy)) {
            curl_multi_remove_handle(multi_, easy);
        }
    }
}

void TransferEngine::collectFinished() {
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        const CURLcode code = message->data.result;
        auto found = running_.find(easy);
        if (found == running_.end()) continue;
        auto transfer = found->second;
        running_.erase(found);
        curl_multi_remove_handle(multi_, easy);
        transfer->finishedOnWorker(code);
    }
}

void TransferEngine::run() {
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        applyCommands();
        int active = 0;
        curl_multi_perform(multi_, &active);
        collectFinished();
        curl_multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
}

}  // namespace net
