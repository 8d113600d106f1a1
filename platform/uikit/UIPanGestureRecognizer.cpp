/*
 * Tracks one finger in window coordinates: start_ is set at touch-down, current_ is updated at
 * every recorded touch, and a short deque of timed samples gives the velocity. The state goes from
 * possible to began once the finger is minimumTranslation away, to changed on later moves, and to
 * ended or failed when the finger lifts. translation and velocity turn window vectors into a
 * view's coordinates.
 */
#include "uikit/UIPanGestureRecognizer.h"

#include <cmath>

#include "uikit/UIWindow.h"

// Two points are converted and subtracted, so the offset between window and view cancels and only
// the direction and scale remain. With a null view or a window that is gone, the window's vector
// is returned unchanged.
CGPoint UIPanGestureRecognizer::toView(CGPoint vector, const UIView* view) const {
    auto window = window_.lock();
    if (!view || !window) return vector;
    auto origin = window->convert(CGPoint{0, 0}, view);
    auto tip = window->convert(vector, view);
    return CGPoint{tip.x - origin.x, tip.y - origin.y};
}

CGPoint UIPanGestureRecognizer::fromView(CGPoint vector, const UIView* view) const {
    auto window = window_.lock();
    if (!view || !window) return vector;
    auto origin = view->convert(CGPoint{0, 0}, window.get());
    auto tip = view->convert(vector, window.get());
    return CGPoint{tip.x - origin.x, tip.y - origin.y};
}

CGPoint UIPanGestureRecognizer::translation(const UIView* view) const {
    return toView(CGPoint{current_.x - start_.x, current_.y - start_.y}, view);
}

void UIPanGestureRecognizer::setTranslation(CGPoint translation, const UIView* view) {
    auto inWindow = fromView(translation, view);
    // Moves the start point so that current_ − start_ equals the given translation; with (0, 0),
    // start_ becomes current_.
    start_ = CGPoint{current_.x - inWindow.x, current_.y - inWindow.y};
}

CGPoint UIPanGestureRecognizer::velocity(const UIView* view) const { return toView(velocity_, view); }

void UIPanGestureRecognizer::record(const UITouch& touch) {
    current_ = touch.locationInWindow();
    samples_.push_back(Sample{touch.timestamp(), current_});
    while (samples_.size() > 2 && samples_.back().time - samples_.front().time > velocityWindow) samples_.pop_front();
    // A lift at the time of the last move adds no time: the velocity stays.
    double dt = samples_.back().time - samples_.front().time;
    // The single sample taken at touch-down has dt 0, so the velocity stays zero until the finger
    // moves.
    if (dt > 0)
        velocity_ = CGPoint{(samples_.back().point.x - samples_.front().point.x) / dt,
                            (samples_.back().point.y - samples_.front().point.y) / dt};
}

void UIPanGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    const auto& touch = touches.front();
    // A later finger does not restart the tracking of the first.
    if (numberOfTouches() > 1) return;  // one finger pans; others ride along
    window_ = touch->window();
    start_ = touch->locationInWindow();
    samples_.clear();
    velocity_ = CGPoint{};
    record(*touch);
}

void UIPanGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    // Only the first tracked touch moves the pan.
    if (touches.front() != this->touches().front()) return;
    record(*touches.front());
    if (state() == UIGestureRecognizerState::possible) {
        // Example: a move of (6, 8) from the start is 10 points away, which reaches
        // minimumTranslation, so the pan begins.
        if (std::hypot(current_.x - start_.x, current_.y - start_.y) >= minimumTranslation)
            setState(UIGestureRecognizerState::began);
        return;
    }
    setState(UIGestureRecognizerState::changed);
}

void UIPanGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    if (touches.front() != this->touches().front()) return;
    record(*touches.front());
    // A finger lifted before reaching the threshold makes the pan fail rather than end.
    setState(state() == UIGestureRecognizerState::possible ? UIGestureRecognizerState::failed : UIGestureRecognizerState::ended);
}

void UIPanGestureRecognizer::touchesCancelled(const UITouchSet& touches, const UIEvent&) {
    if (touches.front() != this->touches().front()) return;
    setState(state() == UIGestureRecognizerState::possible ? UIGestureRecognizerState::failed
                                                           : UIGestureRecognizerState::cancelled);
}

void UIPanGestureRecognizer::reset() {
    samples_.clear();
    velocity_ = CGPoint{};
    start_ = current_ = CGPoint{};
}
