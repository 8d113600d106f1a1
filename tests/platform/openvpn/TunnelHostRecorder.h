// What an OpenVPN tunnel host reported, recorded from its own thread, for the
// host's tests against a real server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "networkextension/NETunnelProviderHost.h"

// What the host reported, from its own thread.
class TunnelHostRecorder {
public:
    NETunnelProviderHost::Events events() {
        return {[this] { record([&] { ++connected; }); },
                [this](std::optional<NEVPNError> error) { record([&] { stopped = error; ended = true; }); },
                [this](bool value) { record([&] { reasserting.push_back(value); }); },
                [this] { record([&] { ++disconnecting; }); }};
    }
    // Waits (real time) for what a real process does.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), condition);
    }
    std::mutex& mutex() { return mutex_; }

    int connected = 0;
    int disconnecting = 0;
    std::vector<bool> reasserting;
    bool ended = false;
    std::optional<NEVPNError> stopped;

private:
    void record(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};
