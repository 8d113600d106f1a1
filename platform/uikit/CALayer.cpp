/*
 * A layer's animations are kept by key, and order_ records insertion order so that later
 * animations on a key path win in presentationValue. addAnimation defers the start of untimed
 * animations to the CATransaction commit. For animations removed on completion, it schedules their
 * removal on the main queue at their end. Every time here comes from CACurrentMediaTime.
 */
#include "uikit/CALayer.h"

#include <algorithm>
#include <limits>

#include "foundation/DispatchQueue.h"
#include "foundation/Scheduler.h"
#include "uikit/CATransaction.h"

double CACurrentMediaTime() { return Scheduler::current().clock().monotonic(); }

void CALayer::addAnimation(std::shared_ptr<CAAnimation> animation, const std::string& key) {
    if (!animation) return;
    const bool timed = animation->beginTime > 0;
    // Until the commit it shows where it starts (or nothing of itself) and has not ended.
    if (!timed) animation->beginTime = std::numeric_limits<double>::infinity();
    // An old animation under the key leaves first, marked stoppedEarly if it had not ended, and
    // the key moves to the end of order_.
    removeAnimation(key);
    animations_[key] = animation;
    order_.push_back(key);
    // The captures are weak: a layer or animation released before the commit or its end just drops
    // the callback.
    std::weak_ptr<CALayer> weakSelf = weak_from_this();
    std::weak_ptr<CAAnimation> weakAnimation = animation;
    CATransaction::whenCommitted([weakSelf, weakAnimation, key, timed](double now) {
        auto begun = weakAnimation.lock();
        if (!begun) return;
        if (!timed) begun->beginTime = now;
        if (!begun->isRemovedOnCompletion) return;
        // The delay is clamped at 0 for an end already past; for example, duration 0.25 committed
        // at 10.0 removes the animation at 10.25.
        DispatchQueue::main().asyncAfter(std::max(0.0, begun->endTime() - now), [weakSelf, weakAnimation, key] {
            auto self = weakSelf.lock();
            auto done = weakAnimation.lock();
            if (!self || !done) return;
            // Only removes the animation still under the key; a replacement added meanwhile stays.
            if (self->animation(key) == done) self->removeAnimation(key);
        });
    });
}

std::shared_ptr<CAAnimation> CALayer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : it->second;
}

void CALayer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    if (CACurrentMediaTime() < it->second->endTime()) it->second->stoppedEarly = true;
    animations_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

void CALayer::removeAllAnimations() {
    // Iterates a copy because removeAnimation erases from order_.
    for (auto key : std::vector<std::string>(order_)) removeAnimation(key);
}

std::vector<std::string> CALayer::animationKeys() const { return order_; }

std::optional<CAValue> CALayer::presentationValue(const std::string& keyPath) const {
    double now = CACurrentMediaTime();
    std::optional<CAValue> value;
    for (const auto& key : order_) {
        auto basic = std::dynamic_pointer_cast<CABasicAnimation>(animations_.at(key));
        if (!basic || basic->keyPath != keyPath) continue;
        // Later keys override earlier ones wherever both cover now.
        if (auto v = basic->valueAt(now)) value = v;
    }
    return value;
}

double CALayer::presentationOpacity() const {
    if (auto value = presentationValue("opacity"))
        if (auto d = std::get_if<double>(&*value)) return *d;
    return opacity;
}
