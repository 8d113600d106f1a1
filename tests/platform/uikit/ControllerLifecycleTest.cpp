/*
 * Drives view controllers through push, pop, present, dismiss and tab switches, and checks the
 * order of their life-cycle callbacks. Each JournalController appends "name.event" strings to the
 * fixture's shared journal. take() returns what was logged since its last call and empties the
 * journal, so each expectation sees the events of one step only. Will-events are logged at once,
 * but did-events come only after the fixture's clock passes the transition. That is why the tests
 * advance the clock or run until idle between checks.
 */
#include <map>

#include <gtest/gtest.h>

#include "UIKitTestFixture.h"
#include "uikit/UINavigationController.h"
#include "uikit/UITabBarController.h"

class ControllerLifecycleTest : public UIKitTest {
protected:
    // One journal is shared by every controller made here, so events from different controllers
    // interleave in call order.
    std::shared_ptr<std::vector<std::string>> journal = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<JournalController> make(const std::string& name) { return std::make_shared<JournalController>(name, journal); }
    std::vector<std::string> take() {
        // The list is copied before clearing, so the returned value outlives the clear.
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
    // An animated push loads the new controller and sends both will-events now; the did-events
    // wait for transitionDuration on the clock.
    nav->pushViewController(second, true);
    EXPECT_EQ(take(), (std::vector<std::string>{"second.didLoad", "root.willDisappear", "second.willAppear"}));
    env.advance(UIViewController::transitionDuration);
    EXPECT_EQ(take(), (std::vector<std::string>{"root.didDisappear", "second.didAppear"}));

    // Even without animation, the did-events are held until the environment runs, as the next
    // check shows.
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
    // A full-screen presentation loads the modal into the presenter's window and sends the
    // presenter its disappear events. The completion runs once, after the 0.3-second transition.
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
    // With no full-screen style set, only the presented controller logs events; the presenter gets
    // no willDisappear or didDisappear.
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
            // The aliasing constructor with an empty owner gives a shared_ptr that points at this
            // delegate but owns nothing. The animator therefore lives only as long as the test's
            // own pointer to the delegate.
            return std::shared_ptr<UIViewControllerAnimatedTransitioning>(std::shared_ptr<void>{}, this);
        }
        double transitionDuration(UIViewControllerContextTransitioning&) override { return 0.3; }
        void animateTransition(UIViewControllerContextTransitioning& ctx) override {
            calls.push_back("animate");
            // The animator must put the incoming view into the container itself before it
            // completes.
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
    // While shouldSelect returns false, the tap reports failure and the selection stays at index
    // 0.
    EXPECT_FALSE(tabs->tabBar()->tapItem(1));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    delegate->allow = true;
    EXPECT_TRUE(tabs->tabBar()->tapItem(1));
    EXPECT_EQ(tabs->selectedViewController(), settings);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"animate", "didSelect"}));
    // The settings view first loads during the switch, after home's willDisappear. The delegate's
    // calls show the animator ran before didSelect.
    EXPECT_EQ(take(), (std::vector<std::string>{"home.willDisappear", "settings.didLoad", "settings.willAppear", "home.didDisappear",
                                                "settings.didAppear"}));
}

namespace {
// Fades the new tab in over the old one, as the app's tab switch does, and
// completes when the fade ends.
struct FadingTabs : UITabBarControllerDelegate, UIViewControllerAnimatedTransitioning {
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animationController(UITabBarController&, const std::shared_ptr<UIViewController>&,
                                                                            const std::shared_ptr<UIViewController>&) override {
        return std::shared_ptr<UIViewControllerAnimatedTransitioning>(std::shared_ptr<void>{}, this);
    }
    double transitionDuration(UIViewControllerContextTransitioning&) override { return 0.3; }
    void animateTransition(UIViewControllerContextTransitioning& context) override {
        auto to = context.toView();
        to->setAlpha(0);
        // Both views go into the container, the incoming one last so that it fades in on top.
        context.containerView()->addSubview(context.fromView());
        context.containerView()->addSubview(to);
        // The completion holds the context, which keeps the transition alive until the fade ends,
        // since nothing else here stores it.
        auto running = context.shared_from_this();
        UIView::animate(0.3, [to] { to->setAlpha(1); }, [running](bool finished) { running->completeTransition(finished); });
    }
};
}  // namespace

TEST_F(ControllerLifecycleTest, TabSwitchesThatOverlapEndWithTheSelectedTabOnView) {
    auto tabs = std::make_shared<UITabBarController>();
    auto home = make("home");
    auto settings = make("settings");
    tabs->setViewControllers({home, settings});
    auto delegate = std::make_shared<FadingTabs>();
    tabs->delegate = delegate;
    auto window = showInWindow(tabs);
    env.runUntilIdle();
    // The tab content's container is the superview of whichever tab's view is currently in the
    // hierarchy.
    auto content = [&] { return home->view()->superview() ? home->view()->superview() : settings->view()->superview(); };
    auto container = content();
    ASSERT_TRUE(container);

    // Taps that come faster than the fade, then a pause after each sequence.
    const std::vector<std::vector<size_t>> sequences{{1, 0}, {1, 0, 1}, {0, 0, 1, 1, 0}, {1, 1}};
    // Taps come every 0.05 seconds, well inside the 0.3-second fade, so each switch starts while
    // the previous one still runs. The one-second pause then lets every fade finish.
    for (const auto& taps : sequences) {
        for (size_t index : taps) {
            EXPECT_TRUE(tabs->tabBar()->tapItem(index));
            env.advance(0.05);
        }
        env.advance(1);
        auto selected = tabs->selectedViewController();
        auto other = selected == home ? settings : home;
        SCOPED_TRACE("after taps ending on " + std::to_string(taps.back()));
        EXPECT_EQ(selected, taps.back() == 0 ? home : settings);
        ASSERT_EQ(container->subviews().size(), 1u) << "only the selected tab's screen";
        EXPECT_EQ(container->subviews().front(), selected->view());
        EXPECT_TRUE(selected->isVisible());
        EXPECT_FALSE(other->isVisible());
        EXPECT_FALSE(tabs->tabBar()->isHidden());
    }
    // Every appearance was followed by its disappearance, in turn.
    std::map<std::string, std::string> last;
    // Replays the journal per controller: each event other than didLoad must follow the one named
    // in follows. For example, a willAppear must come after that controller's last didDisappear;
    // each controller's first logged event is not checked.
    for (const auto& event : take()) {
        auto dot = event.find('.');
        auto name = event.substr(0, dot), what = event.substr(dot + 1);
        if (what == "didLoad") continue;
        const std::map<std::string, std::string> follows{
            {"willAppear", "didDisappear"}, {"didAppear", "willAppear"}, {"willDisappear", "didAppear"}, {"didDisappear", "willDisappear"}};
        if (last.count(name)) {
            EXPECT_EQ(last[name], follows.at(what)) << event;
        }
        last[name] = what;
    }
}
