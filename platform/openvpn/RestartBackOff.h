#pragma once

#include <optional>

namespace OpenVPN {

// How long openvpn waits before it tries again, whatever made it restart (a
// refused connect, a lost server, a signal): first seconds, doubling up to
// longest. It starts over at first only after a connection that held for
// heldLongEnough seconds, so a server that drops its clients right after they
// connect is not retried every second for ever. Times are on the scheduler's
// clock. openvpn's own back-off never applies under a management hold, which
// is released at once unless the host waits this long.
class RestartBackOff {
public:
    static constexpr double defaultFirst = 1;
    static constexpr double defaultLongest = 30;
    static constexpr double heldLongEnough = 30;

    explicit RestartBackOff(double first = defaultFirst, double longest = defaultLongest)
        : first_(first), longest_(longest), next_(first) {}

    // The wait before the restart due at now; the one after it waits twice as long.
    double next(double now) {
        if (connectedAt_ && now - *connectedAt_ >= heldLongEnough) next_ = first_;
        connectedAt_.reset();
        const double wait = next_;
        next_ = next_ * 2 < longest_ ? next_ * 2 : longest_;
        return wait;
    }
    void connected(double now) { connectedAt_ = now; }

private:
    double first_;
    double longest_;
    double next_;
    std::optional<double> connectedAt_;
};

}  // namespace OpenVPN
