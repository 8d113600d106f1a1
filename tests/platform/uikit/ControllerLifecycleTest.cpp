#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITabBarController.h"

class ControllerLifecycleTest : public UIKitTest {
protected:
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<JournalController> make(const std::string& name) { return std::make_shared<JournalController>(name, journal); }
    std::vector<std::string> take() {
        auto copy = *journal;
        journal->clear();
        return copy;
    }
};

TEST_F(ControllerLifecycleTest, PushAndPopRunTheLifeCycleInOrder) {
    auto root = make("root");
    auto nav = std::make_shared<UINavigationController>(root);
    auto window = showInWindow(nav);
    EXPECT_EQ(take(), (std::vector<std::string>{"root.didLoad", "root.willAppear", "root.didAppear"}));
    EXPECT_EQ(root->navigationController(), nav);

    auto second = make("second");
    nav->pushViewController(second, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"second.didLoad", "root.willDisappear", "second.willAppear"}));
    env.advance(UIViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "second.didAppear"}));

    EXPECT_EQ(nav->popViewController(false), second);
    EXPECT_EQ(take(), (std::vector<std::string>{"second.willDisappear", "root.willAppear"}));
    env.runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"second.didDisappear", "root.didAppear"}));
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(nav->popViewController(true), nullptr);  // the root stays
}

TEST_F(ControllerLifecycleTest, PresentAndDismissCallCompletionsAfterTheTransition) {
    auto root = make("root");
    auto window = showInWindow(root);
    take();
    auto modal = make("modal");
    modal->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
    int presented = 0, dismissed = 0;
    root->present(modal, true, [&] { ++presented; });
    EXPECT_EQ(take(), (std::vector<std::string>{"modal.didLoad", "modal.willAppear", "root.willDisappear"}));
    EXPECT_EQ(modal->presentingViewController(), root);
    EXPECT_EQ(modal->viewIfLoaded()->window(), window);
    env.advance(0.3);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"modal.didAppear", "root.didDisappear"}));

    auto other = make("other");
    root->present(other, false);  // one presentation at a time
    EXPECT_EQ(other->presentingViewController(), nullptr);

    modal->dismiss(false, [&] { ++dismissed; });
    EXPECT_EQ(take(), (std::vector<std::string>{"modal.willDisappear", "root.willAppear"}));
    env.runUntilIdle();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(take(), (std::vector<std::string>{"modal.didDisappear", "root.didAppear"}));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(modal->viewIfLoaded()->superview(), nullptr);
}

TEST_F(ControllerLifecycleTest, SheetPresentationLeavesThePresenterOnScreen) {
    auto root = make("root");
    auto window = showInWindow(root);
    take();
    root->present(make("sheet"), false);
    env.runUntilIdle();
    EXPECT_EQ(take(), (std::vector<std::string>{"sheet.didLoad", "sheet.willAppear", "sheet.didAppear"}));
}

TEST_F(ControllerLifecycleTest, TabSwitchByTapAsksTheDelegateAndRunsItsAnimator) {
    struct Delegate : UITabBarControllerDelegate, UIViewControllerAnimatedTransitioning {
        bool allow = true;
        std::vector<std::string> calls;
        std::shared_ptr<UIViewControllerContextTransitioning> context;
        bool shouldSelect(UITabBarController&, const std::shared_ptr<UIViewController>&) override { return allow; }
        void didSelect(UITabBarController&, const std::shared_ptr<UIViewController>&) override { calls.push_back("didSelect"); }
        std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(UITabBarController&, const std::shared_ptr<UIViewController>&,
                                                                                const std::shared_ptr<UIViewController>&) override {
            return std::shared_ptr<UIViewControllerAnimatedTransitioning>(std::shared_ptr<void>{}, this);
        }
        double transitionDuration(UIViewControllerContextTransitioning&) override { return 0.3; }
        void animateTransition(UIViewControllerContextTransitioning& ctx) override {
            calls.push_back("animate");
            ctx.containerView()->addSubview(ctx.toView());
            ctx.completeTransition(true);
        }
    };
    auto tabs = std::make_shared<UITabBarController>();
    auto home = make("home");
    auto settings = make("settings");
    tabs->setViewControllers({home, settings});
    auto delegate = std::make_shared<Delegate>();
    tabs->delegate = delegate;
    auto window = showInWindow(tabs);
    take();
    delegate->allow = false;
    EXPECT_FALSE(tabs->tabBar()->tapItem(1));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    delegate->allow = true;
    EXPECT_TRUE(tabs->tabBar()->tapItem(1));
    EXPECT_EQ(tabs->selectedViewController(), settings);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"animate", "didSelect"}));
    EXPECT_EQ(take(), (std::vector<std::string>{"home.willDisappear", "settings.didLoad", "settings.willAppear", "home.didDisappear",
                                                "settings.didAppear"}));
}
