#pragma once

#include <memory>

namespace net {

class Transfer;

// Handle of one running transfer.
class DataTask {
public:
    explicit DataTask(std::shared_ptr<Transfer> transfer) : transfer_(std::move(transfer)) {}
    // Aborts the transfer; its completion is then never called. No effect once
    // the reply is in (being parsed, or its completion handed over).
    void cancel();

private:
    std::shared_ptr<Transfer> transfer_;
};

}  // namespace net
