#pragma once

#include <memory>
#include <optional>

#include "uikit/UIView.h"
#include "uikit/UIViewController.h"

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

    // A finger tap at point (window coordinates): the control under it is tapped,
    // otherwise the views get the touches.
    bool tap(const CGPoint& point);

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
};
