/*
 * Implements the screen controller: loading its view on first use, the appearance state machine,
 * parent and child containment, and modal presentation and dismissal. view() builds the view once
 * through loadView (a storyboard builder, else the nib), falls back to a screen-sized plain view,
 * then runs viewDidLoad. beginAppearanceTransition and endAppearanceTransition move appearance_
 * through appearing to appeared, or disappearing to disappeared, and pass the same call to
 * appearanceChildren(). present and dismiss begin those transitions at once and end them in a task
 * run by afterTransition, which keeps a RunningTransitions token alive until that task has run.
 */
#include "uikit/UIViewController.h"

#include <algorithm>

#include "foundation/DispatchQueue.h"
#include "uikit/NibLoader.h"
#include "uikit/RunningTransitions.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIScreen.h"
#include "uikit/UITabBarController.h"
#include "uikit/UIWindow.h"

void afterTransition(bool animated, std::function<void()> task) {
    // The transition runs until its task has, animated or not.
    auto running = [token = RunningTransitions::begin(), task = std::move(task)]() mutable {
        task();
        token.reset();
    };
    // Animated transitions finish after transitionDuration on the main queue. Unanimated ones are
    // still deferred to a later turn, so completions never run inside the present or dismiss call
    // itself.
    if (animated) DispatchQueue::main().asyncAfter(UIViewController::transitionDuration, std::move(running));
    else DispatchQueue::main().async(std::move(running));
}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        loadView();
        // If loadView left view_ empty (no builder, no nib, or the nib set no view), a plain view
        // the size of the main screen is used.
        if (!view_) view_ = std::make_shared<UIView>(UIScreen::main().bounds());
        // The back link and the style override are set before viewDidLoad, so overrides of
        // viewDidLoad already see them.
        view_->setViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
        if (overrideStyle_ != UIUserInterfaceStyle::unspecified) view_->overrideUserInterfaceStyle = overrideStyle_;
        viewDidLoad();
    }
    return view_;
}

void UIViewController::setView(std::shared_ptr<UIView> view) {
    view_ = std::move(view);
    if (view_) {
        // weak_from_this yields null when no shared_ptr owns the controller yet, so the back link
        // is skipped instead of shared_from_this throwing.
        if (auto self = std::static_pointer_cast<UIViewController>(weak_from_this().lock())) view_->setViewController(self);
    }
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

void UIViewController::loadView() {
    if (viewBuilder_) {
        // The builder is moved into a local before the call, so it stays alive while it runs even
        // if it replaces viewBuilder_.
        auto builder = std::move(viewBuilder_);
        builder(*this);
        return;
    }
    if (nibName_) NibLoader::loadNib(*nibName_, std::static_pointer_cast<UIViewController>(shared_from_this()));
}

void UIViewController::beginAppearanceTransition(bool appearing, bool animated) {
    if (appearing) {
        // A second begin in the same direction is ignored. A begin in the other direction, such as
        // appear while disappearing, switches direction.
        if (appearance_ == Appearance::appeared || appearance_ == Appearance::appearing) return;
        // Loading the view here makes viewDidLoad run before the first viewWillAppear.
        view();
        appearance_ = Appearance::appearing;
        viewWillAppear(animated);
    } else {
        if (appearance_ == Appearance::disappeared || appearance_ == Appearance::disappearing) return;
        appearance_ = Appearance::disappearing;
        viewWillDisappear(animated);
    }
    // Kept because endAppearanceTransition takes no flag and passes this one to the did callbacks.
    appearanceAnimated_ = animated;
    for (auto& child : appearanceChildren()) child->beginAppearanceTransition(appearing, animated);
}

void UIViewController::endAppearanceTransition() {
    bool animated = appearanceAnimated_;
    // An end with no begin pending (state appeared or disappeared) returns early and does not
    // reach the children.
    if (appearance_ == Appearance::appearing) {
        appearance_ = Appearance::appeared;
        viewDidAppear(animated);
    } else if (appearance_ == Appearance::disappearing) {
        appearance_ = Appearance::disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    for (auto& child : appearanceChildren()) child->endAppearanceTransition();
}

void UIViewController::addChild(const Ptr& child) {
    // Null and self are ignored. Adding a child again to the same parent does nothing, and a child
    // of another parent is first removed from it.
    if (!child || child.get() == this) return;
    if (child->parent().get() == this) return;
    child->removeFromParent();
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // addChild calls only willMoveToParent; removeFromParent calls only didMoveToParent(nullptr).
    child->willMoveToParent(self);
    children_.push_back(child);
    child->parent_ = self;
}

void UIViewController::removeFromParent() {
    auto p = parent();
    if (!p) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto& siblings = p->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_.reset();
    didMoveToParent(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Starts at the parent, so a navigation controller never reports itself.
    for (auto p = parent(); p; p = p->parent())
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<UITabBarController> UIViewController::tabBarController() const {
    for (auto p = parent(); p; p = p->parent())
        if (auto tab = std::dynamic_pointer_cast<UITabBarController>(p)) return tab;
    return nullptr;
}

void UIViewController::setTitle(std::optional<std::string> title) {
    title_ = title;
    // Both items are created on demand, so the title always reaches both of them.
    navigationItem()->title = title;
    tabBarItem()->title = title;
}

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>();
    return navigationItem_;
}

const std::shared_ptr<UITabBarItem>& UIViewController::tabBarItem() {
    if (!tabBarItem_) tabBarItem_ = std::make_shared<UITabBarItem>();
    return tabBarItem_;
}

UIUserInterfaceStyle UIViewController::overrideUserInterfaceStyle() const { return overrideStyle_; }

void UIViewController::setOverrideUserInterfaceStyle(UIUserInterfaceStyle style) {
    overrideStyle_ = style;
    // With no view loaded yet, view() copies overrideStyle_ when it loads the view.
    if (view_) view_->overrideUserInterfaceStyle = style;
}

UIViewController::Ptr UIViewController::presentingViewController() const {
    // Climbs the parents, so a child inside a presented container reports that container's
    // presenter.
    for (const UIViewController* c = this; c; c = c->parent_.lock().get())
        if (auto p = c->presenting_.lock()) return p;
    return nullptr;
}

UIViewController::Ptr UIViewController::presentationHost() {
    // Presentations hang off the root of the containment chain, not off a child inside a
    // container.
    Ptr host = std::static_pointer_cast<UIViewController>(shared_from_this());
    while (auto p = host->parent()) host = p;
    return host;
}

void UIViewController::present(const Ptr& controller, bool animated, Completion completion) {
    MainThreadChecker::check("UIViewController::present");
    // A controller that is already contained or already presented is refused without running the
    // completion.
    if (!controller || controller->parent() || !controller->presenting_.expired()) return;
    auto host = presentationHost();
    // One presentation per screen at a time, as on the phone, and none from a
    // screen on its way out: its dismissal would drop the new screen's
    // controller and leave the view on the window.
    if (host->presented_ || host->beingDismissed_) return;
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->beingPresented_ = true;

    auto view = controller->view();
    // If the host's view is not in a window, the new view gets the screen's bounds but is not
    // added anywhere.
    auto window = host->view_ ? host->view_->window() : nullptr;
    view->setFrame(window ? window->bounds() : UIScreen::main().bounds());
    if (window) window->addSubview(view);

    // Only fullScreen makes the host go through its disappear callbacks; automatic and the other
    // styles leave it appeared.
    bool covers = controller->modalPresentationStyle == UIModalPresentationStyle::fullScreen;
    controller->beginAppearanceTransition(true, animated);
    if (covers) host->beginAppearanceTransition(false, animated);
    std::weak_ptr<UIViewController> weakHost = host;
    afterTransition(animated, [controller, weakHost, covers, completion = std::move(completion)] {
        controller->beingPresented_ = false;
        controller->endAppearanceTransition();
        if (auto h = weakHost.lock(); h && covers) h->endAppearanceTransition();
        if (completion) completion();
    });
}

void UIViewController::dismiss(bool animated, Completion completion) {
    MainThreadChecker::check("UIViewController::dismiss");
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    Ptr target;
    // Example: if A presents B, calling dismiss on A or on B (or on a child of B) dismisses B.
    if (presented_) {
        target = presented_;
    } else {
        for (Ptr c = self; c; c = c->parent())
            if (!c->presenting_.expired()) {
                target = c;
                break;
            }
    }
    if (!target || target->beingDismissed_) return;
    auto presenter = target->presenting_.lock();

    // Everything presented on top of the target goes with it.
    std::vector<Ptr> chain;
    // Example: if A presents B and B presents C, dismissing B gives the chain [B, C].
    for (Ptr c = target; c; c = c->presented_) chain.push_back(c);
    bool covers = target->modalPresentationStyle == UIModalPresentationStyle::fullScreen;
    // Begins topmost first: C, then B.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransition(false, animated);
    }
    if (covers && presenter) presenter->beginAppearanceTransition(true, animated);
    // presenter is captured strongly so it stays alive until finishDismissal runs.
    afterTransition(animated, [chain, covers, presenter, completion = std::move(completion)]() mutable {
        chain.front()->finishDismissal(chain, covers, std::move(completion));
        (void)presenter;
    });
}

void UIViewController::finishDismissal(const std::vector<Ptr>& chain, bool coversPresenter, Completion completion) {
    // Read again here, before the loop below clears presenting_.
    auto presenter = chain.front()->presenting_.lock();
    // Topmost first, each view leaves the window, its disappear transition ends, and its links are
    // cleared.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto& c = *it;
        if (c->view_) c->view_->removeFromSuperview();
        c->endAppearanceTransition();
        c->beingDismissed_ = false;
        c->presented_.reset();
        c->presenting_.reset();
    }
    if (presenter) {
        // Clearing presented_ lets the presenter present again.
        presenter->presented_.reset();
        if (coversPresenter) presenter->endAppearanceTransition();
    }
    if (completion) completion();
}

void UIViewController::embed(const std::shared_ptr<UIView>& container, const Ptr& child) {
    auto view = child->view();
    view->setFrame(container->bounds());
    container->addSubview(view);
}

void UIViewController::describe(DumpFields& fields) const {
    if (title_) fields.emplace_back("title", "\"" + *title_ + "\"");
    // Indexed by the Appearance value, so this list must keep that enum's order.
    const char* states[] = {"disappeared", "appearing", "appeared", "disappearing"};
    fields.emplace_back("state", states[int(appearance_)]);
}

void UIViewController::declareConnections(Connections& c) {
    UIResponder::declareConnections(c);
    // Returns false when the value is not a UIView, which tells the loader the connection was not
    // made.
    c.outletSetter("view", [this](const NSObjectPtr& value) {
        auto view = std::dynamic_pointer_cast<UIView>(value);
        if (!view) return false;
        setView(view);
        return true;
    });
}
