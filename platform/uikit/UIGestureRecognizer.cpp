#include "uikit/UIGestureRecognizer.h"

bool UIGestureRecognizer::recognize() {
    if (!isEnabled) return false;
    if (auto d = delegate.lock()) {
        if (!d->gestureRecognizerShouldBegin(*this)) {
            state_ = UIGestureRecognizerState::failed;
            return false;
        }
    }
    auto self = shared_from_this();
    state_ = UIGestureRecognizerState::ended;
    for (auto target : std::vector<Target>(targets_)) {
        if (target.handler) target.handler(*this);
        else if (auto object = target.target.lock()) object->perform(target.action, self);
    }
    state_ = UIGestureRecognizerState::possible;
    return true;
}
