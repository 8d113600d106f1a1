#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "openvpn/VPNStatus.h"

// The controller's account of its tunnel starts: which one is current, and
// how it ends. A start is current from its begin until a newer one begins or
// a disconnect comes. The current start ends in exactly one of: connected,
// failed (reported once), or abandoned by a disconnect or a newer start
// (never reported). Once the system accepted it, it is watched: the first
// status of its configuration that is connected or disconnected ends it.
// Decides only; the controller carries out the effects. Thread-safe.
class StartTracker {
public:
    using Generation = std::uint64_t;
    enum class Tunnel { openVPN, proxyEngine };
    struct Start {
        std::uint64_t id = 0;
        Generation generation = 0;
        Tunnel tunnel = Tunnel::openVPN;
    };

    Generation generation() const;
    bool isCurrent(Generation generation) const;
    // A disconnect: every start so far is abandoned; work of older
    // generations is dropped from now on.
    void disconnect();

    // A tunnel start of the generation begins, superseding any earlier start;
    // none when a disconnect came since the generation began.
    std::optional<Start> begin(Generation generation, Tunnel tunnel);
    // Whether the start is still the current one.
    bool isCurrent(const Start& start) const;
    // The start failed before the system took it: whether to report it.
    bool failed(const Start& start);

    enum class Acceptance {
        watch,       // the current start: follow its configuration's statuses
        stopTunnel,  // the latest start, but a disconnect came while the system took it
        ignore,      // a newer start has begun
    };
    Acceptance accepted(const Start& start, const std::string& configuration);

    enum class Ending { none, connected, failed };
    struct Outcome {
        Ending ending = Ending::none;
        Tunnel tunnel = Tunnel::openVPN;
    };
    // A status of one of the app's configurations (the package's coarse view:
    // invalid counts as disconnected).
    Outcome statusChanged(const std::string& configuration, OpenVPN::VPNStatus status);

private:
    bool isCurrentLocked(const Start& start) const;

    mutable std::mutex mutex_;
    Generation generation_ = 0;
    std::uint64_t lastId_ = 0;
    std::optional<Start> latest_;
    bool reported_ = false;                   // the latest start's failure went out
    std::optional<std::string> watched_;      // configuration of the current start, once taken
};
