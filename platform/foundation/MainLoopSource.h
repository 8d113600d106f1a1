#pragma once

#include <poll.h>

#include <cstddef>
#include <vector>

// Descriptors the main loop waits on beside its queue when nothing is due, so
// what arrives on them is handled on the main thread at once, without another
// thread waiting on them and then having to wake the loop.
class MainLoopSource {
public:
    virtual ~MainLoopSource() = default;
    // On the main thread, before each wait: appends the descriptors to wait on
    // and returns the longest wait in seconds (negative: no limit).
    virtual double prepare(std::vector<pollfd>& descriptors) = 0;
    // On the main thread, after the wait: what the descriptors appended by
    // prepare() reported (nothing when the wait ended for another reason).
    virtual void dispatch(const pollfd* descriptors, std::size_t count) = 0;
    // The loop is going away and waits on this source no more.
    virtual void detached() {}
};
