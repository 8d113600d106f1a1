#pragma once

#include <functional>
#include <memory>

#include "uikit/UIViewController.h"

// What an animator gets for one transition between two screens. Animators
// that finish later keep it alive with shared_from_this(): a second switch
// replaces the controller's reference while the first may still be running.
class UIViewControllerContextTransitioning : public std::enable_shared_from_this<UIViewControllerContextTransitioning> {
public:
    UIViewControllerContextTransitioning(std::shared_ptr<UIViewController> from, std::shared_ptr<UIViewController> to,
                                         std::shared_ptr<UIView> container, std::function<void(bool)> onComplete)
        : from_(std::move(from)), to_(std::move(to)), container_(std::move(container)), onComplete_(std::move(onComplete)) {}

    std::shared_ptr<UIViewController> fromViewController() const { return from_; }
    std::shared_ptr<UIViewController> toViewController() const { return to_; }
    std::shared_ptr<UIView> fromView() const { return from_ ? from_->view() : nullptr; }
    std::shared_ptr<UIView> toView() const { return to_ ? to_->view() : nullptr; }
    const std::shared_ptr<UIView>& containerView() const { return container_; }
    bool isAnimated() const { return true; }
    bool transitionWasCancelled() const { return false; }
    void completeTransition(bool finished) {
        if (completed_) return;
        completed_ = true;
        if (onComplete_) onComplete_(finished);
    }
    bool isCompleted() const { return completed_; }

private:
    std::shared_ptr<UIViewController> from_, to_;
    std::shared_ptr<UIView> container_;
    std::function<void(bool)> onComplete_;
    bool completed_ = false;
};

// An animator of a custom transition (a tab switch, a presentation).
class UIViewControllerAnimatedTransitioning {
public:
    virtual ~UIViewControllerAnimatedTransitioning() = default;
    virtual double transitionDuration(UIViewControllerContextTransitioning&) = 0;
    virtual void animateTransition(UIViewControllerContextTransitioning&) = 0;
    virtual void animationEnded(bool) {}
};
