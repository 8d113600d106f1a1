/*
 * Keeps a stack of child controllers under a shared navigation bar, with the top one embedded in
 * the view. Push, the pops and setViewControllers change stack_ first and then call transition,
 * which embeds the new top, refreshes the bar, runs the appearance callbacks while the controller
 * is visible, and after the animation removes the old top's view, detaches the leaving children
 * and tells the delegate. adoptStack runs before each change, so a root given to the constructor
 * becomes a child once shared ownership exists. layoutContent refreshes the bar's state, and
 * layoutContainedViews places the bar and every embedded child.
 */
#include "uikit/UINavigationController.h"

#include <algorithm>

UINavigationController::UINavigationController() : bar_(std::make_shared<UINavigationBar>()) {}

// A null root leaves the stack empty. The root is not added as a child here because
// shared_from_this cannot be used inside a constructor.
UINavigationController::UINavigationController(const Ptr& root) : UINavigationController() {
    if (root) stack_.push_back(root);
}

void UINavigationController::adoptStack() {
    // Each controller's parent is checked, so calling this again adds no controller twice.
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (auto& c : stack_)
        if (c->parent() != self) addChild(c);
}

void UINavigationController::viewDidLoad() {
    adoptStack();
    view()->addSubview(bar_);
    if (auto top = topViewController()) embed(view(), top);
    // Called for its side effect of creating the swipe-back recognizer and adding it to the view
    // that now exists.
    interactivePopGestureRecognizer();
    layoutContent();
}

void UINavigationController::layoutContent() {
    // With no view yet this does nothing; viewDidLoad calls it once the view exists.
    if (!isViewLoaded()) return;
    bar_->setHidden(barHidden_);
    view()->bringSubviewToFront(bar_);
    if (auto top = topViewController()) bar_->topItem = top->navigationItem();
    view()->setNeedsLayout();
    // A tab bar hides for screens pushed with hidesBottomBarWhenPushed.
    if (auto container = parent(); container && container->isViewLoaded()) container->view()->setNeedsLayout();
    // The swipe starts from the leading edge, which is the right edge in right-to-left layouts.
    if (auto edgePan = std::dynamic_pointer_cast<UIScreenEdgePanGestureRecognizer>(popRecognizer_))
        edgePan->edges = view()->effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft
                             ? UIRectEdgeRight
                             : UIRectEdgeLeft;
}

void UINavigationController::layoutContainedViews() {
    const CGSize size = view()->bounds().size;
    const double top = view()->safeAreaInsets().top;
    // Example: with a top inset of 20 the bar spans y 20 to 64; in an 800-point-high view a shown
    // bar gives content from y 64, 736 high, and a hidden bar gives content from y 0, 800 high.
    bar_->setFrame(CGRect(0, top, size.width, barHeight));
    // Screens start under a shown bar; with the bar hidden they reach the top
    // and keep the status bar out through their safe area.
    const double contentTop = barHidden_ ? 0 : top + barHeight;
    const CGRect content(0, contentTop, size.width, std::max(0.0, size.height - contentTop));
    for (const auto& child : children())
        if (auto childView = child->viewIfLoaded(); childView && childView->superview() == view()) childView->setFrame(content);
}

UIViewController::Ptr UINavigationController::visibleViewController() const {
    auto top = topViewController();
    // A screen presented over the top one counts as the visible one.
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

// Only the top screen gets appearance calls forwarded from this container.
std::vector<UIViewController::Ptr> UINavigationController::appearanceChildren() const {
    if (auto top = topViewController()) return {top};
    return {};
}

// The animated flag is not used, so the bar shows or hides at once.
void UINavigationController::setNavigationBarHidden(bool hidden, bool) {
    if (hidden == barHidden_) return;
    barHidden_ = hidden;
    bar_->setHidden(hidden);
    if (isViewLoaded()) view()->setNeedsLayout();
}

const std::shared_ptr<UIGestureRecognizer>& UINavigationController::interactivePopGestureRecognizer() {
    if (!popRecognizer_) {
        popRecognizer_ = std::make_shared<UIScreenEdgePanGestureRecognizer>();
        // The handler holds the controller weakly, because the controller owns the recognizer and
        // a strong capture would keep both alive.
        std::weak_ptr<UINavigationController> weakSelf = std::static_pointer_cast<UINavigationController>(shared_from_this());
        popRecognizer_->addHandler([weakSelf](UIGestureRecognizer& recognizer) {
            if (auto self = weakSelf.lock(); self && recognizer.state() == UIGestureRecognizerState::ended)
                self->swipeBackEnded(recognizer);
        });
        // With no view yet, the recognizer is created here but not added to any view.
        if (isViewLoaded()) view()->addGestureRecognizer(popRecognizer_);
    }
    return popRecognizer_;
}

void UINavigationController::swipeBackEnded(UIGestureRecognizer& recognizer) {
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    bool rtl = view()->effectiveUserInterfaceLayoutDirection() == UIUserInterfaceLayoutDirection::rightToLeft;
    // Signs are flipped in right-to-left layouts so inward movement is positive. Example: in a
    // 390-point-wide view a release 140 points in pops (at least 130), and so does one only 50
    // points in with a speed of 350.
    double inward = rtl ? -pan.translation(nullptr).x : pan.translation(nullptr).x;
    double speed = rtl ? -pan.velocity(nullptr).x : pan.velocity(nullptr).x;
    if (inward >= view()->bounds().size.width / 3 || speed >= swipeBackFlickVelocity) popViewController(true);
}

void UINavigationController::declareConnections(Connections& c) {
    UIViewController::declareConnections(c);
    // Exposes the two pops as named actions that take no argument.
    c.action("popViewControllerAnimated:", [this](const NSObjectPtr&) { popViewController(true); });
    c.action("popToRootViewControllerAnimated:", [this](const NSObjectPtr&) { popToRootViewController(true); });
}

void UINavigationController::transition(const Ptr& from, const Ptr& to, bool animated, std::vector<Ptr> leaving) {
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    // The delegate hears willShow even before the view is loaded, but there is no didShow in that
    // case.
    if (auto d = delegate.lock(); d && to) d->willShow(*this, to, animated);
    // Without a view only the stack changes; viewDidLoad embeds whatever screen is on top then.
    if (!isViewLoaded()) return;
    // Appearance callbacks run only while the controller is on screen, and each begin is matched
    // by an end in the completion.
    bool live = isVisible();
    if (to && to != from) embed(view(), to);
    layoutContent();
    if (live) {
        if (from && from != to) from->beginAppearanceTransition(false, animated);
        if (to && to != from) to->beginAppearanceTransition(true, animated);
    }
    std::weak_ptr<UINavigationController> weakSelf = self;
    // Captures the screens strongly until the completion runs, but the controller only weakly, so
    // the controller can go away during an animation.
    afterTransition(animated, [weakSelf, from, to, animated, live, leaving] {
        if (from && from != to) {
            if (from->viewIfLoaded() && from->viewIfLoaded()->superview()) {
                auto self = weakSelf.lock();
                // The old screen's view stays if that screen is on top again by the time the
                // animation ends.
                if (!self || from != self->topViewController()) from->viewIfLoaded()->removeFromSuperview();
            }
            if (live) from->endAppearanceTransition();
        }
        for (auto& gone : leaving) {
            // A leaving screen is detached only if it still belongs to this controller.
            if (gone->parent() == weakSelf.lock()) gone->removeFromParent();
            if (gone->viewIfLoaded() && gone != from) gone->viewIfLoaded()->removeFromSuperview();
        }
        // The new screen's appearance ends after the old screen's, matching the order in which
        // they began.
        if (to && to != from && live) to->endAppearanceTransition();
        auto self = weakSelf.lock();
        if (!self) return;
        if (auto d = self->delegate.lock(); d && to) d->didShow(*self, to, animated);
    });
}

void UINavigationController::pushViewController(const Ptr& controller, bool animated) {
    MainThreadChecker::check("UINavigationController::pushViewController");
    // Null, a screen already in the stack, or one owned by another parent is ignored.
    if (!controller || std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) return;
    if (controller->parent()) return;
    adoptStack();
    auto from = topViewController();
    // addChild comes before the push and didMoveToParent comes after it, so the child is in the
    // stack when it is told of its new parent.
    addChild(controller);
    stack_.push_back(controller);
    controller->didMoveToParent(std::static_pointer_cast<UIViewController>(shared_from_this()));
    transition(from, controller, animated, {});
}

UIViewController::Ptr UINavigationController::popViewController(bool animated) {
    MainThreadChecker::check("UINavigationController::popViewController");
    // The root is never popped; with one screen or none this returns null.
    if (stack_.size() < 2) return nullptr;
    adoptStack();
    auto popped = stack_.back();
    stack_.pop_back();
    // The popped screen is told it is leaving now, but it is only removed from its parent once the
    // transition's completion runs.
    popped->willMoveToParent(nullptr);
    transition(popped, topViewController(), animated, {popped});
    return popped;
}

std::vector<UIViewController::Ptr> UINavigationController::popToRootViewController(bool animated) {
    return stack_.empty() ? std::vector<Ptr>{} : popToViewController(stack_.front(), animated);
}

std::vector<UIViewController::Ptr> UINavigationController::popToViewController(const Ptr& controller, bool animated) {
    MainThreadChecker::check("UINavigationController::popToViewController");
    auto target = std::find(stack_.begin(), stack_.end(), controller);
    // If controller is not in the stack, or is already on top, nothing is popped and the result is
    // empty.
    if (target == stack_.end() || target + 1 == stack_.end()) return {};
    adoptStack();
    auto from = stack_.back();
    // The popped screens are returned bottom to top, in stack order.
    std::vector<Ptr> popped(target + 1, stack_.end());
    stack_.erase(target + 1, stack_.end());
    for (auto& c : popped) c->willMoveToParent(nullptr);
    transition(from, topViewController(), animated, popped);
    return popped;
}

void UINavigationController::setViewControllers(const std::vector<Ptr>& controllers, bool animated) {
    auto from = topViewController();
    std::vector<Ptr> leaving;
    // Screens are leaving only if the new list lacks them; any kept screen stays a child and keeps
    // its view.
    for (auto& c : stack_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) leaving.push_back(c);
    stack_ = controllers;
    for (auto& c : stack_) addChild(c);
    transition(from, topViewController(), animated, leaving);
}

void UINavigationController::describe(DumpFields& fields) const {
    UIViewController::describe(fields);
    fields.emplace_back("stack", std::to_string(stack_.size()));
    if (barHidden_) fields.emplace_back("barHidden", "true");
}
