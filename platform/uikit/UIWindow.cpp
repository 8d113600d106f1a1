/*
 * Sizes a window to the main screen by default and manages its root controller, whose view it
 * inserts beneath all other subviews. Appearance callbacks fire only while the window is visible
 * and key. Touches go through a TouchDelivery created on first use. markAncestorsForLayout calls
 * scheduleLayout, which queues at most one deferred layout pass at a time on the main queue; the
 * pass makes the root and presented views fill the window.
 */
#include "uikit/UIWindow.h"

#include "foundation/DispatchQueue.h"
#include "uikit/UIApplication.h"
#include "uikit/TouchDelivery.h"
#include "uikit/UIScreen.h"

UIWindow::UIWindow() : UIView(UIScreen::main().bounds()) {}

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    MainThreadChecker::check("UIWindow::setRootViewController");
    if (controller == root_) return;
    auto old = root_;
    // Decided once, before anything changes, so the old and new roots get matching callbacks.
    bool live = !isHidden() && isKeyWindow();
    if (old) {
        if (live) old->beginAppearanceTransition(false, false);
        // The old view is detached only if it is still a direct child of this window.
        if (old->viewIfLoaded() && old->viewIfLoaded()->superview().get() == this) old->viewIfLoaded()->removeFromSuperview();
        if (live) old->endAppearanceTransition();
    }
    root_ = controller;
    if (!controller) return;
    auto view = controller->view();
    view->setFrame(bounds());
    // Index 0 keeps presented screens, added later, above the root.
    insertSubview(view, 0);
    if (live) {
        controller->beginAppearanceTransition(true, false);
        controller->endAppearanceTransition();
    }
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    // Read before registering, so appearance callbacks fire only when the window is becoming key,
    // not on every call.
    bool wasKey = isKeyWindow();
    UIApplication::shared().registerWindow(self, true);
    if (!wasKey && root_) {
        root_->beginAppearanceTransition(true, false);
        root_->endAppearanceTransition();
    }
}

bool UIWindow::isKeyWindow() const { return UIApplication::shared().keyWindow().get() == this; }

TouchDelivery& UIWindow::touchDelivery() {
    if (!touches_) touches_ = std::make_shared<TouchDelivery>();
    return *touches_;
}

std::shared_ptr<UITouch> UIWindow::sendTouch(UITouchPhase phase, const CGPoint& point, const std::shared_ptr<UITouch>& touch) {
    return touchDelivery().send(std::static_pointer_cast<UIWindow>(shared_from_this()), phase, point, touch);
}

bool UIWindow::tap(const CGPoint& point) {
    auto touch = sendTouch(UITouchPhase::began, point);
    sendTouch(UITouchPhase::ended, point, touch);
    // True when the began phase hit-tested onto some view.
    return touch->view() != nullptr;
}

void UIWindow::drag(const CGPoint& from, const CGPoint& to, double duration, std::function<void()> done, double hold) {
    touchDelivery().drag(std::static_pointer_cast<UIWindow>(shared_from_this()), from, to, duration, hold, std::move(done));
}

const UITouchSet& UIWindow::activeTouches() const {
    // A static empty set keeps the returned reference valid before any touch has been delivered.
    static const UITouchSet none;
    return touches_ ? touches_->activeTouches() : none;
}

void UIWindow::describe(DumpFields& fields) const {
    UIView::describe(fields);
    if (isKeyWindow()) fields.emplace_back("key", "true");
}

UIEdgeInsets UIWindow::windowSafeAreaInsets() const { return safeAreaInsets_.value_or(UIScreen::main().safeAreaInsets()); }

void UIWindow::setSafeAreaInsets(std::optional<UIEdgeInsets> insets) {
    safeAreaInsets_ = insets;
    // Every level measures from these insets.
    std::vector<UIView*> pending{this};
    while (!pending.empty()) {
        UIView* view = pending.back();
        pending.pop_back();
        view->setNeedsLayout();
        for (const auto& child : view->subviews()) pending.push_back(child.get());
    }
}

void UIWindow::scheduleLayout() {
    if (layoutScheduled_) return;
    std::weak_ptr<UIWindow> weakSelf = std::static_pointer_cast<UIWindow>(weak_from_this().lock());
    // A window not owned by a shared_ptr cannot be weakly referenced, so no pass is queued for it.
    if (weakSelf.expired()) return;
    layoutScheduled_ = true;
    DispatchQueue::main().async([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        // Reset before the pass, so views marked during it queue a fresh pass.
        self->layoutScheduled_ = false;
        self->layoutIfNeeded();
    });
}

void UIWindow::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect area(CGPoint{}, bounds().size);
    for (const auto& view : subviews()) {
        auto controller = view->viewController();
        if (controller && (controller == root_ || controller->presentingViewController())) view->setFrame(area);
    }
}
