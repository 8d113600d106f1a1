#pragma once

#include <memory>
#include <vector>

#include "uikit/Geometry.h"

class UIView;
class UIWindow;
class UIGestureRecognizer;

enum class UITouchPhase { began, moved, stationary, ended, cancelled };

// One finger on the screen, from touch-down to lift or cancel: the same
// object travels through every phase. Its view is the one hit-testing found
// at touch-down; positions are kept in window coordinates.
class UITouch {
public:
    UITouchPhase phase() const { return phase_; }
    // When the latest phase happened, on the run loop's clock (seconds).
    double timestamp() const { return timestamp_; }
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    std::shared_ptr<UIWindow> window() const { return window_.lock(); }

    // The position in view's coordinates (the window's when view is null).
    CGPoint location(const UIView* view) const;
    CGPoint previousLocation(const UIView* view) const;
    CGPoint locationInWindow() const { return location_; }

    // The recognisers that take part in this touch, deepest view first.
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers() const;

private:
    friend class TouchDelivery;
    friend class UIGestureRecognizer;

    UITouchPhase phase_ = UITouchPhase::began;
    double timestamp_ = 0;
    CGPoint location_;
    CGPoint previousLocation_;
    std::weak_ptr<UIView> view_;
    std::weak_ptr<UIWindow> window_;
    std::vector<std::weak_ptr<UIGestureRecognizer>> recognizers_;
    // A recogniser took the touch over: the view heard touchesCancelled and hears no more.
    bool cancelledForView_ = false;
};

using UITouchSet = std::vector<std::shared_ptr<UITouch>>;

// One delivery of touches: when it happened and every finger now down.
struct UIEvent {
    double timestamp = 0;
    UITouchSet allTouches;
};
