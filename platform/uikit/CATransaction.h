#pragma once

#include <functional>
#include <vector>

// When the changes a main-loop turn made reach the screen. Animations added
// without a begin time, and what waits for their end, begin at that commit:
// at once, or, while a window draws frames, once it has drawn the frame that
// first shows them, as the phone's render server starts them with the frame
// it is handed. A first frame slow to lay out and draw (a screen shown for
// the first time, a busy machine) then delays the animation instead of
// eating it. Main thread only.
class CATransaction {
public:
    // Runs begin with the clock's time at the commit: now, or at the next one while frames commit.
    static void whenCommitted(std::function<void(double now)> begin);
    // Whether a window commits after its frames; when it stops, what waited is committed.
    static void setCommittedByFrames(bool byFrames);
    // Runs what waited for the commit, in the order it came.
    static void commit();

private:
    static inline bool byFrames_ = false;
    static inline std::vector<std::function<void(double)>> waiting_;
};
