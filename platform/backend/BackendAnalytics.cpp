/*
 * Keeps one process-wide user id behind a mutex, so setUserID and userID may be called from any
 * thread.
 */
#include "backend/BackendAnalytics.h"

#include <mutex>

namespace {
std::mutex mutex;
std::optional<std::string> currentUserID;
}  // namespace

void BackendAnalytics::setUserID(std::optional<std::string> userID) {
    std::lock_guard lock(mutex);
    currentUserID = std::move(userID);
}

std::optional<std::string> BackendAnalytics::userID() {
    std::lock_guard lock(mutex);
    return currentUserID;
}
