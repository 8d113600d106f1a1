/*
 * Runs the recogniser's state machine. The window passes each touch phase to handle(), which keeps
 * the touch list and forwards the phase to the subclass hooks. Subclasses call setState. On
 * leaving possible, setState checks the delegate and the touched views, fails rival recognisers,
 * cancels the touches in their views, and then fires the targets. When the last touch lifts, a
 * finished recogniser goes back to possible.
 */
#include "uikit/UIGestureRecognizer.h"

#include <algorithm>

#include "uikit/UIView.h"

namespace {
bool isActive(UIGestureRecognizerState state) {
    return state == UIGestureRecognizerState::began || state == UIGestureRecognizerState::changed;
}
}  // namespace

CGPoint UIGestureRecognizer::location(const UIView* view) const {
    return touches_.empty() ? CGPoint{} : touches_.front()->location(view);
}

void UIGestureRecognizer::handle(const std::shared_ptr<UITouch>& touch, const UIEvent& event) {
    auto self = shared_from_this();  // an action may drop the last owner
    const UITouchSet one{touch};
    // A failed, ended or cancelled recogniser still records its touches, so it knows when the last
    // one lifts, but its hooks hear no phases.
    const bool listening = state_ != UIGestureRecognizerState::failed && state_ != UIGestureRecognizerState::ended &&
                           state_ != UIGestureRecognizerState::cancelled;
    switch (touch->phase()) {
        case UITouchPhase::began:
            touches_.push_back(touch);
            if (listening) touchesBegan(one, event);
            break;
        case UITouchPhase::moved:
        case UITouchPhase::stationary:
            if (listening) touchesMoved(one, event);
            break;
        case UITouchPhase::ended:
        case UITouchPhase::cancelled:
            if (listening) {
                if (touch->phase() == UITouchPhase::ended)
                    touchesEnded(one, event);
                else
                    touchesCancelled(one, event);
            }
            std::erase(touches_, touch);
            // Only once every touch is gone does a non-possible recogniser reset. A possible one
            // keeps its state, so a multi-tap recogniser can wait for the next tap.
            if (touches_.empty() && state_ != UIGestureRecognizerState::possible) {
                // A gesture still running when its last finger goes is cut off.
                if (isActive(state_)) setState(UIGestureRecognizerState::cancelled);
                reset();
                // Assigned directly rather than through setState, so going back to possible sends
                // no actions.
                state_ = UIGestureRecognizerState::possible;
            }
            break;
    }
}

void UIGestureRecognizer::fail() {
    // Only a recogniser that is still possible can be failed; one that has already begun ignores
    // this.
    if (state_ == UIGestureRecognizerState::possible) state_ = UIGestureRecognizerState::failed;
}

void UIGestureRecognizer::setState(UIGestureRecognizerState state) {
    // Repeating the current state is ignored, except for changed, which fires the actions on every
    // update. failed is stored without sending any actions.
    if (state == state_ && state != UIGestureRecognizerState::changed) return;
    if (state == UIGestureRecognizerState::failed) {
        state_ = state;
        return;
    }
    if (state_ == UIGestureRecognizerState::possible) {
        // Leaving possible is the only point where the delegate and the views are asked; later
        // transitions go straight through.
        if (!shouldBegin()) {
            state_ = UIGestureRecognizerState::failed;
            return;
        }
        state_ = state;
        takeOverTouches();
    } else {
        state_ = state;
    }
    sendActions();
}

bool UIGestureRecognizer::shouldBegin() {
    if (auto d = delegate.lock(); d && !d->gestureRecognizerShouldBegin(*this)) return false;
    // A view between the finger and this recogniser's view may keep the gesture (a control keeps its taps).
    auto owner = view();
    for (const auto& touch : touches_)
        for (auto v = touch->view(); v; v = v->superview()) {
            if (!v->gestureRecognizerShouldBegin(*this)) return false;
            if (v == owner) break;
        }
    return true;
}

void UIGestureRecognizer::takeOverTouches() {
    for (const auto& touch : touches_) {
        for (const auto& other : touch->gestureRecognizers())
            if (other.get() != this) other->fail();
        // The flag makes sure each touch is cancelled in its view at most once, even across
        // several recognisers.
        if (!cancelsTouchesInView || touch->cancelledForView_) continue;
        touch->cancelledForView_ = true;
        if (auto view = touch->view()) {
            UIEvent event{touch->timestamp(), {touch}};
            view->touchesCancelled({touch}, event);
        }
    }
}

void UIGestureRecognizer::sendActions() {
    auto self = shared_from_this();
    // Iterates a copy, so a handler that adds targets does not disturb this loop; self keeps the
    // recogniser alive meanwhile.
    for (auto target : std::vector<Target>(targets_)) {
        if (target.handler)
            target.handler(*this);
        else if (auto object = target.target.lock())
            object->perform(target.action, self);
    }
}
