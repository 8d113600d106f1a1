#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "uikit/UITouch.h"
#include "uikit/UIView.h"
#include "uikit/UIViewController.h"

class TouchDelivery;

// The root of a view tree on the screen; its root controller fills it and
// presented screens lie above.
class UIWindow : public UIView {
public:
    using super = UIView;
    UIWindow();
    explicit UIWindow(const CGRect& frame) : UIView(frame) {}

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    // Shows the window and makes it the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

    // A finger's phase at point (window coordinates), timed on the run loop's
    // clock. began hit-tests and returns a new touch; moved, ended and
    // cancelled continue the touch given.
    std::shared_ptr<UITouch> sendTouch(UITouchPhase phase, const CGPoint& point, const std::shared_ptr<UITouch>& touch = nullptr);
    // A finger tap at point: down and up at once. False when no view is there.
    bool tap(const CGPoint& point);
    // A finger dragged from one point to another at a steady pace over
    // duration seconds of the clock, held still there for hold seconds (so it
    // lifts without a flick); done runs after it lifts.
    void drag(const CGPoint& from, const CGPoint& to, double duration, std::function<void()> done = {}, double hold = 0);
    // Fingers down now.
    const UITouchSet& activeTouches() const;

    void describe(DumpFields& fields) const override;

    // Layout. The window's safe area: the status bar and home indicator
    // insets (the screen's unless set); every screen inside takes its share.
    UIEdgeInsets windowSafeAreaInsets() const;
    void setSafeAreaInsets(std::optional<UIEdgeInsets> insets);
    // Queues one layout pass on the main loop, however often it is asked in a turn.
    void scheduleLayout();
    // The root screen and presented screens fill the window.
    void layoutSubviews() override;

private:
    std::shared_ptr<UIViewController> root_;
    std::optional<UIEdgeInsets> safeAreaInsets_;
    bool layoutScheduled_ = false;
    TouchDelivery& touchDelivery();
    std::shared_ptr<TouchDelivery> touches_;
};
