#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "uikit/Geometry.h"

class UITouch;
class UIWindow;

// Turns the mouse, the wheel and a touchscreen into fingers on the window,
// through UIWindow::sendTouch, so they reach views the way a finger does:
// the main button held is one finger; each touchscreen finger is one; the
// wheel (and two-finger touchpad scrolling) is a finger stroking the scroll
// view under the pointer, lifted once the wheel rests.
class PointerInput {
public:
    // The wheel's finger lifts after this long without a wheel event.
    static constexpr double wheelRest = 0.12;

    explicit PointerInput(std::weak_ptr<UIWindow> window) : window_(std::move(window)) {}

    void pointerDown(CGPoint point);
    void pointerMove(CGPoint point);
    void pointerUp(CGPoint point);
    void pointerLost();
    void fingerDown(std::int64_t finger, CGPoint point);
    void fingerMove(std::int64_t finger, CGPoint point);
    void fingerUp(std::int64_t finger, CGPoint point);
    // delta: how far the finger moves the content, in points; now: the clock's time.
    void wheel(CGPoint point, CGPoint delta, double now);
    // When the wheel's finger lifts, if one is down.
    std::optional<double> wheelLiftTime() const;
    // Lifts the wheel's finger if it has rested long enough by now.
    void liftRestingWheel(double now);
    // Lifts every finger (the window lost them, or goes).
    void cancelAll();

private:
    struct Stroke {
        std::shared_ptr<UITouch> touch;
        CGPoint start;
        CGPoint at;
        double last = 0;
    };
    std::shared_ptr<UITouch> begin(CGPoint point);
    void move(const std::shared_ptr<UITouch>& touch, CGPoint point);
    void end(const std::shared_ptr<UITouch>& touch, CGPoint point, bool cancelled = false);
    void liftWheel();

    std::weak_ptr<UIWindow> window_;
    std::shared_ptr<UITouch> mouse_;
    std::map<std::int64_t, std::shared_ptr<UITouch>> fingers_;
    std::optional<Stroke> wheel_;
};
