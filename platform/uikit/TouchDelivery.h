#pragma once

#include <functional>
#include <memory>

#include "uikit/UITouch.h"

// Carries one window's fingers. A new finger is hit-tested and gathers the
// enabled recognisers of the view it landed on and of that view's ancestors;
// every phase then goes to those recognisers first and to the view after,
// unless a recogniser took the touch over. Times come from the run loop's clock.
class TouchDelivery {
public:
    // Delivers phase at point (window coordinates); began makes the touch,
    // later phases continue touch. Returns the touch.
    std::shared_ptr<UITouch> send(const std::shared_ptr<UIWindow>& window, UITouchPhase phase, CGPoint point,
                                  std::shared_ptr<UITouch> touch);
    // A finger going from one point to the other at a steady pace over
    // duration seconds, moving movesPerSecond times a second on the clock,
    // then resting there hold seconds; done runs once it has lifted.
    void drag(const std::shared_ptr<UIWindow>& window, CGPoint from, CGPoint to, double duration, double hold,
              std::function<void()> done);

    static constexpr double movesPerSecond = 60;

    // Fingers down now.
    const UITouchSet& activeTouches() const { return active_; }

private:
    UITouchSet active_;
};
