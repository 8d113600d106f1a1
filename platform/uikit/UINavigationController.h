#pragma once

#include <memory>
#include <vector>

#include "uikit/UIScreenEdgePanGestureRecognizer.h"
#include "uikit/UINavigationBar.h"
#include "uikit/UIViewController.h"

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void willShow(UINavigationController&, const std::shared_ptr<UIViewController>&, bool) {}
    virtual void didShow(UINavigationController&, const std::shared_ptr<UIViewController>&, bool) {}
};

// A stack of screens with a bar; the top one is on view.
class UINavigationController : public UIViewController {
public:
    using super = UIViewController;
    static constexpr double barHeight = 44;

    UINavigationController();
    explicit UINavigationController(const Ptr& root);

    const std::vector<Ptr>& viewControllers() const { return stack_; }
    void setViewControllers(const std::vector<Ptr>& controllers, bool animated);
    Ptr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    Ptr visibleViewController() const;
    virtual void pushViewController(const Ptr& controller, bool animated);
    // The popped screen, or none when the root is on top.
    virtual Ptr popViewController(bool animated);
    std::vector<Ptr> popToRootViewController(bool animated);
    // Pops every screen above controller (one of the stack); the popped ones.
    std::vector<Ptr> popToViewController(const Ptr& controller, bool animated);

    const std::shared_ptr<UINavigationBar>& navigationBar() const { return bar_; }
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated);

    // The swipe back from the leading edge (the right one in right-to-left):
    // released after crossing a third of the screen, or flicked inwards, it
    // pops with animation. Its delegate may refuse it at the start.
    const std::shared_ptr<UIGestureRecognizer>& interactivePopGestureRecognizer();
    // An inward flick faster than this (points per second) completes the swipe back.
    static constexpr double swipeBackFlickVelocity = 300;

    std::weak_ptr<UINavigationControllerDelegate> delegate;

    void viewDidLoad() override;
    void layoutContainedViews() override;
    std::vector<Ptr> appearanceChildren() const override;
    void describe(DumpFields& fields) const override;

protected:
    void declareConnections(Connections& c) override;

private:
    // Children given before shared ownership existed join the stack's parent here.
    void adoptStack();
    void transition(const Ptr& from, const Ptr& to, bool animated, std::vector<Ptr> leaving);
    void layoutContent();

    std::vector<Ptr> stack_;
    std::shared_ptr<UINavigationBar> bar_;
    bool barHidden_ = false;
    void swipeBackEnded(UIGestureRecognizer& recognizer);
    std::shared_ptr<UIGestureRecognizer> popRecognizer_;
};
