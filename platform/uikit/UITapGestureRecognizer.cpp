/*
 * Counts taps that end within allowableMovement of their touch-down point, reaching ended once
 * numberOfTapsRequired are counted and failed when the finger strays or the touch is cancelled. A
 * new touch-down restarts the count when it comes too late or too far from the last start.
 */
#include "uikit/UITapGestureRecognizer.h"

#include <cmath>

namespace {
double distance(CGPoint a, CGPoint b) { return std::hypot(a.x - b.x, a.y - b.y); }
}  // namespace

void UITapGestureRecognizer::touchesBegan(const UITouchSet& touches, const UIEvent&) {
    const auto& touch = touches.front();
    // A second touch 0.4 s after the first one ended resets taps_ to 0, so that tap counts as the
    // first again.
    if (taps_ > 0 && (touch->timestamp() - lastTapEnd_ > maximumTapInterval || distance(touch->locationInWindow(), start_) > allowableMovement))
        taps_ = 0;
    start_ = touch->locationInWindow();
}

void UITapGestureRecognizer::touchesMoved(const UITouchSet& touches, const UIEvent&) {
    if (distance(touches.front()->locationInWindow(), start_) > allowableMovement) setState(UIGestureRecognizerState::failed);
}

void UITapGestureRecognizer::touchesEnded(const UITouchSet& touches, const UIEvent&) {
    const auto& touch = touches.front();
    if (distance(touch->locationInWindow(), start_) > allowableMovement) {
        setState(UIGestureRecognizerState::failed);
        return;
    }
    lastTapEnd_ = touch->timestamp();
    if (++taps_ >= numberOfTapsRequired) setState(UIGestureRecognizerState::ended);
}

void UITapGestureRecognizer::touchesCancelled(const UITouchSet&, const UIEvent&) { setState(UIGestureRecognizerState::failed); }

void UITapGestureRecognizer::reset() { taps_ = 0; }
