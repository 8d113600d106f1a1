#include "window/PointerInput.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "uikit/UIPanGestureRecognizer.h"
#include "uikit/UIScrollView.h"
#include "uikit/UIWindow.h"

namespace {
// A wheel's stroke starts this far inside the scroll view and the window,
// clear of the edges where a finger would swipe back.
constexpr double strokeMargin = 24;

std::shared_ptr<UIScrollView> scrollViewAt(UIWindow& window, CGPoint point) {
    window.layoutIfNeeded();
    for (auto view = window.hitTest(point); view; view = view->superview())
        if (auto scroll = std::dynamic_pointer_cast<UIScrollView>(view); scroll && scroll->isScrollEnabled) return scroll;
    return nullptr;
}

double clampInside(double value, double low, double high) {
    if (high - low < 2 * strokeMargin) return (low + high) / 2;
    return std::clamp(value, low + strokeMargin, high - strokeMargin);
}
}  // namespace

std::shared_ptr<UITouch> PointerInput::begin(CGPoint point) {
    auto window = window_.lock();
    return window ? window->sendTouch(UITouchPhase::began, point) : nullptr;
}

void PointerInput::move(const std::shared_ptr<UITouch>& touch, CGPoint point) {
    if (auto window = window_.lock(); window && touch) window->sendTouch(UITouchPhase::moved, point, touch);
}

void PointerInput::end(const std::shared_ptr<UITouch>& touch, CGPoint point, bool cancelled) {
    if (auto window = window_.lock(); window && touch)
        window->sendTouch(cancelled ? UITouchPhase::cancelled : UITouchPhase::ended, point, touch);
}

void PointerInput::pointerDown(CGPoint point) {
    // A press while the last one is still down: its release went elsewhere,
    // unseen. That touch is taken back; this one is new.
    pointerLost();
    liftWheel();
    mouse_ = begin(point);
}

void PointerInput::pointerMove(CGPoint point) { move(mouse_, point); }

void PointerInput::pointerUp(CGPoint point) { end(std::exchange(mouse_, nullptr), point); }

void PointerInput::pointerLost() {
    // Where the button came up is unknown: nothing is tapped.
    if (auto touch = std::exchange(mouse_, nullptr)) end(touch, touch->locationInWindow(), true);
}

void PointerInput::fingerDown(std::int64_t finger, CGPoint point) {
    if (fingers_.count(finger)) return;
    fingers_[finger] = begin(point);
}

void PointerInput::fingerMove(std::int64_t finger, CGPoint point) {
    if (auto it = fingers_.find(finger); it != fingers_.end()) move(it->second, point);
}

void PointerInput::fingerUp(std::int64_t finger, CGPoint point) {
    auto it = fingers_.find(finger);
    if (it == fingers_.end()) return;
    auto touch = it->second;
    fingers_.erase(it);
    end(touch, point);
}

void PointerInput::wheel(CGPoint point, CGPoint delta, double now) {
    auto window = window_.lock();
    // A held button is already a finger on the screen.
    if (!window || mouse_) return;
    if (!wheel_) {
        // Only where a finger's stroke would scroll something.
        auto scroll = scrollViewAt(*window, point);
        if (!scroll) return;
        const CGRect b = scroll->bounds();
        const CGPoint origin = scroll->convert(b.origin, window.get());
        const CGRect visible(std::max(origin.x, 0.0), std::max(origin.y, 0.0),
                             std::min(origin.x + b.width(), window->bounds().width()) - std::max(origin.x, 0.0),
                             std::min(origin.y + b.height(), window->bounds().height()) - std::max(origin.y, 0.0));
        const CGPoint start{clampInside(point.x, visible.minX(), visible.maxX()), clampInside(point.y, visible.minY(), visible.maxY())};
        wheel_ = Stroke{window->sendTouch(UITouchPhase::began, start), start, start, now};
    }
    wheel_->at = CGPoint{wheel_->at.x + delta.x, wheel_->at.y + delta.y};
    wheel_->last = now;
    move(wheel_->touch, wheel_->at);
}

std::optional<double> PointerInput::wheelLiftTime() const {
    if (!wheel_) return std::nullopt;
    return wheel_->last + wheelRest;
}

void PointerInput::liftRestingWheel(double now) {
    if (wheel_ && now >= wheel_->last + wheelRest) liftWheel();
}

void PointerInput::liftWheel() {
    if (!wheel_) return;
    auto stroke = std::exchange(wheel_, std::nullopt);
    // A stroke too short to pan would read as a tap: it is taken back instead.
    const double travel = std::hypot(stroke->at.x - stroke->start.x, stroke->at.y - stroke->start.y);
    end(stroke->touch, stroke->at, travel < UIPanGestureRecognizer::minimumTranslation);
}

void PointerInput::cancelAll() {
    liftWheel();
    pointerLost();
    for (auto& [finger, touch] : std::exchange(fingers_, {}))
        if (touch) end(touch, touch->locationInWindow(), true);
}
