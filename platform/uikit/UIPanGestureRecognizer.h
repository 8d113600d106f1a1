#pragma once

#include <deque>
#include <memory>

#include "uikit/UIGestureRecognizer.h"

class UIWindow;

// A finger dragging across the view. It begins once the finger is
// minimumTranslation points away from where it went down, reports every
// move after that as changed, and ends when the finger lifts (cancelled when
// the touch is). Translation counts from the touch-down point.
class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using super = UIGestureRecognizer;
    using UIGestureRecognizer::UIGestureRecognizer;

    static constexpr double minimumTranslation = 10;
    // Velocity looks back this far along the finger's path, in seconds.
    static constexpr double velocityWindow = 0.1;

    // How far the finger has moved, in view's coordinates (the window's when null).
    CGPoint translation(const UIView* view) const;
    // Restarts the count so that translation(view) is translation now.
    void setTranslation(CGPoint translation, const UIView* view);
    // Points per second over the latest part of the path, in view's coordinates.
    CGPoint velocity(const UIView* view) const;

protected:
    void touchesBegan(const UITouchSet& touches, const UIEvent& event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent& event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent& event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent& event) override;
    void reset() override;

private:
    struct Sample {
        double time;
        CGPoint point;
    };
    void record(const UITouch& touch);
    // A vector in window coordinates seen from view, and back.
    CGPoint toView(CGPoint vector, const UIView* view) const;
    CGPoint fromView(CGPoint vector, const UIView* view) const;

    std::weak_ptr<UIWindow> window_;
    CGPoint start_;
    CGPoint current_;
    std::deque<Sample> samples_;
    CGPoint velocity_;
};
