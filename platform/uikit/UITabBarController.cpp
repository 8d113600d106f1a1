/*
 * Holds tab controllers as children, shows the selected one's view in a content view above a tab
 * bar, and mirrors tabs and selection into the bar through syncBar. A bar tap runs onTap, then
 * tapTab, which lets the delegate refuse, then show; setSelectedIndex goes straight to show. show
 * swaps the content at once or through the delegate's animator, with appearance calls when
 * visible, and first completes any switch still running.
 */
#include "uikit/UITabBarController.h"

#include <algorithm>

#include "uikit/RunningTransitions.h"
#include "uikit/UINavigationController.h"

UITabBarController::UITabBarController() : tabBar_(std::make_shared<UITabBar>()), content_(std::make_shared<UIView>()) {}

void UITabBarController::viewDidLoad() {
    view()->addSubview(content_);
    view()->addSubview(tabBar_);
    // The handler captures the controller weakly, since the controller holds the bar; a tap after
    // the controller is freed selects nothing.
    std::weak_ptr<UITabBarController> weakSelf = std::static_pointer_cast<UITabBarController>(shared_from_this());
    tabBar_->onTap = [weakSelf](size_t index) {
        auto self = weakSelf.lock();
        return self && self->tapTab(index);
    };
    layoutContainedViews();
    if (auto current = selectedViewController()) embed(content_, current);
}

bool UITabBarController::hidesTabBar() const {
    // As on the phone: a screen pushed with hidesBottomBarWhenPushed hides the bar while it is in the stack.
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(selectedViewController());
    if (!navigation) return false;
    const auto& stack = navigation->viewControllers();
    // The stack's root is skipped: only a pushed screen hides the bar.
    return std::any_of(stack.begin() + (stack.empty() ? 0 : 1), stack.end(), [](const Ptr& c) { return c->hidesBottomBarWhenPushed; });
}

void UITabBarController::layoutContainedViews() {
    const CGSize size = view()->bounds().size;
    const bool hidden = hidesTabBar();
    // The bar reaches down over the bottom safe inset; for example a height of 49 with a 34 inset
    // makes it 83.
    const double barHeight = tabBarHeight + view()->safeAreaInsets().bottom;
    tabBar_->setHidden(hidden);
    tabBar_->setFrame(CGRect(0, size.height - barHeight, size.width, barHeight));
    content_->setFrame(CGRect(0, 0, size.width, std::max(0.0, hidden ? size.height : size.height - barHeight)));
    const CGRect area(CGPoint{}, content_->bounds().size);
    // Only child views inside the content view are resized to fill it.
    for (const auto& child : children())
        if (auto childView = child->viewIfLoaded(); childView && childView->superview() == content_) childView->setFrame(area);
}

void UITabBarController::setViewControllers(const std::vector<Ptr>& controllers, bool) {
    finishRunningTransition();
    auto old = selectedViewController();
    bool live = isVisible();
    for (auto& c : tabs_)
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) {
            // A removed tab that was on screen gets its disappearance calls at once.
            if (c == old && live) {
                c->beginAppearanceTransition(false, false);
                c->endAppearanceTransition();
            }
            if (c->viewIfLoaded()) c->viewIfLoaded()->removeFromSuperview();
            c->removeFromParent();
        }
    tabs_ = controllers;
    for (auto& c : tabs_) addChild(c);
    // A selection past the new list falls back to the first tab; an empty list leaves no selected
    // controller.
    if (selected_ >= int(tabs_.size())) selected_ = 0;
    syncBar();
    auto current = selectedViewController();
    // Embedding waits for a loaded view; before that, viewDidLoad embeds the selection.
    if (current && isViewLoaded() && current != old) {
        if (old && old->viewIfLoaded()) old->viewIfLoaded()->removeFromSuperview();
        embed(content_, current);
        if (live) {
            current->beginAppearanceTransition(true, false);
            current->endAppearanceTransition();
        }
    }
}

void UITabBarController::syncBar() {
    tabBar_->items.clear();
    for (auto& c : tabs_) tabBar_->items.push_back(c->tabBarItem());
    if (auto current = selectedViewController()) tabBar_->selectedItem = current->tabBarItem();
}

UIViewController::Ptr UITabBarController::selectedViewController() const {
    if (selected_ < 0 || selected_ >= int(tabs_.size())) return nullptr;
    return tabs_[size_t(selected_)];
}

std::vector<UIViewController::Ptr> UITabBarController::appearanceChildren() const {
    if (auto current = selectedViewController()) return {current};
    return {};
}

void UITabBarController::setSelectedIndex(int index) {
    // Loads the view first, so show embeds instead of skipping for an unloaded view; out-of-range
    // indexes are ignored.
    view();
    if (index < 0 || index >= int(tabs_.size())) return;
    show(index, false);
}

bool UITabBarController::tapTab(size_t index) {
    if (index >= tabs_.size()) return false;
    auto target = tabs_[index];
    auto self = std::static_pointer_cast<UITabBarController>(shared_from_this());
    // didSelectItem is told before shouldSelect decides, so the delegate hears of a refused tap
    // too; a refusal keeps the selection and returns false.
    if (auto d = delegate.lock()) {
        d->didSelectItem(*tabBar_, *target->tabBarItem());
        if (!d->shouldSelect(*this, target)) return false;
    }
    show(int(index), true);
    if (auto d = delegate.lock()) d->didSelect(*this, target);
    return true;
}

// Moving running_ out clears it before completion runs, so a nested call finds no running switch.
void UITabBarController::finishRunningTransition() {
    // Completing ends the old switch's appearance calls and takes its old
    // screen off; the animator's own completion later finds it done.
    if (auto running = std::move(running_); running && !running->isCompleted()) running->completeTransition(true);
}

void UITabBarController::show(int index, bool byUser) {
    // A switch that starts while another runs (a quick double tap) ends that
    // one first, so only the last chosen tab is left on view.
    finishRunningTransition();
    auto from = selectedViewController();
    auto to = tabs_[size_t(index)];
    // Selection and bar change even while the view is unloaded, so the tab is remembered.
    selected_ = index;
    syncBar();
    if (from == to || !isViewLoaded()) return;
    bool live = isVisible();
    if (live) {
        if (from) from->beginAppearanceTransition(false, byUser);
        to->beginAppearanceTransition(true, byUser);
    }
    auto finish = [from, to, live](bool) {
        if (from && from->viewIfLoaded() && from != to) from->viewIfLoaded()->removeFromSuperview();
        if (live) {
            if (from) from->endAppearanceTransition();
            to->endAppearanceTransition();
        }
    };
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    // Only a user's switch away from an existing tab asks for an animator.
    if (auto d = delegate.lock(); d && byUser && from) animator = d->animationController(*this, from, to);
    if (!animator) {
        embed(content_, to);
        finish(true);
        return;
    }
    // The incoming view is sized to the content before animating; the context's completion runs
    // finish, tells the animator it ended and releases the transition token.
    to->view()->setFrame(content_->bounds());
    std::weak_ptr<UIViewControllerAnimatedTransitioning> weakAnimator = animator;
    running_ = std::make_shared<UIViewControllerContextTransitioning>(
        from, to, content_, [finish, animator, token = RunningTransitions::begin()](bool finished) mutable {
            finish(finished);
            animator->animationEnded(finished);
            token.reset();
        });
    animator->animateTransition(*running_);
}

void UITabBarController::describe(DumpFields& fields) const {
    UIViewController::describe(fields);
    fields.emplace_back("selected", std::to_string(selected_));
}
