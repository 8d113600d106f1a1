#pragma once

namespace OpenVPN {

// How long openvpn waits before it tries again, whatever made it restart (a
// refused connect, a lost server, a signal): first seconds, doubling up to
// longest, back at first once a connection was made. openvpn's own back-off
// never applies under a management hold, which is released at once unless
// the host waits this long.
class RestartBackOff {
public:
    static constexpr double defaultFirst = 1;
    static constexpr double defaultLongest = 30;

    explicit RestartBackOff(double first = defaultFirst, double longest = defaultLongest)
        : first_(first), longest_(longest), next_(first) {}

    // The wait before the restart at hand; the one after it waits twice as long.
    double next() {
        const double wait = next_;
        next_ = next_ * 2 < longest_ ? next_ * 2 : longest_;
        return wait;
    }
    // Connected: the next restart waits first seconds again.
    void reset() { next_ = first_; }

private:
    double first_;
    double longest_;
    double next_;
};

}  // namespace OpenVPN
