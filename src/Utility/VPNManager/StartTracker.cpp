/*
 * Implements each decision of the tracker under one mutex. It keeps a generation counter that
 * every disconnect raises, the latest start with an id that grows on each begin, a flag that the
 * latest start's failure went out, and the watched configuration. The watch is cleared whenever
 * the start ends, fails or is superseded.
 */
#include "Utility/VPNManager/StartTracker.h"

StartTracker::Generation StartTracker::generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool StartTracker::isCurrent(Generation generation) const {
    std::lock_guard lock(mutex_);
    return generation == generation_;
}

void StartTracker::disconnect() {
    std::lock_guard lock(mutex_);
    ++generation_;
    watched_.reset();
}

std::optional<StartTracker::Start> StartTracker::begin(Generation generation, Tunnel tunnel) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return std::nullopt;
    // Each begin takes the next id, so any start handed out earlier stops matching latest_; the
    // new start begins unreported and unwatched.
    latest_ = Start{++lastId_, generation, tunnel};
    reported_ = false;
    watched_.reset();
    return latest_;
}

bool StartTracker::isCurrentLocked(const Start& start) const {
    return latest_ && latest_->id == start.id && start.generation == generation_;
}

bool StartTracker::isCurrent(const Start& start) const {
    std::lock_guard lock(mutex_);
    return isCurrentLocked(start);
}

bool StartTracker::failed(const Start& start) {
    std::lock_guard lock(mutex_);
    // A failure is reported only for the current start and only once; it also drops any watch.
    if (!isCurrentLocked(start) || reported_) return false;
    reported_ = true;
    watched_.reset();
    return true;
}

StartTracker::Acceptance StartTracker::accepted(const Start& start, const std::string& configuration) {
    std::lock_guard lock(mutex_);
    if (!latest_ || latest_->id != start.id) return Acceptance::ignore;
    // Same id, but the generation moved on: the system took a start that a disconnect already
    // abandoned, so the controller stops that tunnel instead of watching it.
    if (start.generation != generation_) return Acceptance::stopTunnel;
    watched_ = configuration;
    return Acceptance::watch;
}

StartTracker::Outcome StartTracker::statusChanged(const std::string& configuration, OpenVPN::VPNStatus status) {
    std::lock_guard lock(mutex_);
    // Only statuses of the watched configuration count. Connected ends the watch whatever
    // reported_ says. Any status other than connected or disconnected leaves the watch in place.
    if (!watched_ || *watched_ != configuration || !latest_) return {};
    if (status == OpenVPN::VPNStatus::connected) {
        watched_.reset();
        return {Ending::connected, latest_->tunnel};
    }
    if (status != OpenVPN::VPNStatus::disconnected || reported_) return {};
    watched_.reset();
    reported_ = true;
    return {Ending::failed, latest_->tunnel};
}
