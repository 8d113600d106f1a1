/*
 * Forwards cancellation from the task handle to its transfer, when it holds one.
 */
#include "net/DataTask.h"

#include "net/Transfer.h"

namespace net {

void DataTask::cancel() {
    if (transfer_) transfer_->cancel();
}

}  // namespace net
