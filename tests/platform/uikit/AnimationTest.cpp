/*
 * Checks the animation clock that env.advance drives. A view's model value changes as soon as the
 * animation block runs, while its presentation value moves with simulated time. Completion
 * handlers report whether their animation finished, and layer animations are kept by key until
 * they end.
 */
#include <gtest/gtest.h>

#include "UIKitTestFixture.h"

class AnimationTest : public UIKitTest {};

TEST_F(AnimationTest, ModelValueChangesAtOnceWhileThePresentationFollowsTheClock) {
    auto view = std::make_shared<UIView>(CGRect(0, 0, 10, 10));
    std::vector<bool> completions;
    // Duration 2, delay 1, linear: the presentation value holds 1 until t=1, then falls from 1 to
    // 0 over t=1..3. At t=2 it is halfway, 0.5, and the completion comes at t=3.
    UIView::animate(2.0, 1.0, UIViewAnimationOptionCurveLinear, [&] { view->setAlpha(0); }, [&](bool finished) { completions.push_back(finished); });
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);  // held during the delay
    env.advance(1.0);
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 1);
    env.advance(1.0);
    EXPECT_NEAR(view->presentationAlpha(), 0.5, 1e-9);
    EXPECT_TRUE(completions.empty());
    env.advance(1.0);
    EXPECT_EQ(completions, std::vector<bool>{true});
    EXPECT_DOUBLE_EQ(view->presentationAlpha(), 0);
    EXPECT_TRUE(view->layer().animationKeys().empty());
}

TEST_F(AnimationTest, ReplacedAnimationCompletesUnfinished) {
    auto view = std::make_shared<UIView>();
    std::vector<bool> first, second;
    UIView::animate(1.0, [&] { view->setAlpha(0.5); }, [&](bool f) { first.push_back(f); });
    env.advance(0.5);
    // A new animation of alpha at t=0.5 replaces the first, whose completion then reports false;
    // the second runs its full second and reports true.
    UIView::animate(1.0, [&] { view->setAlpha(0); }, [&](bool f) { second.push_back(f); });
    env.advance(2);
    EXPECT_EQ(first, std::vector<bool>{false});
    EXPECT_EQ(second, std::vector<bool>{true});
}

TEST_F(AnimationTest, LayerAnimationsAreKeptByKeyAndLeaveWhenDoneUnlessToldToStay) {
    auto keep = std::make_shared<UIView>();
    auto fade = std::make_shared<CATransition>();
    fade->duration = 0.2;
    keep->layer().addAnimation(fade, kCATransition);
    auto stay = std::make_shared<CABasicAnimation>("opacity");
    stay->fromValue = 0.7;
    stay->toValue = 1.0;
    stay->duration = 0.2;
    stay->fillMode = kCAFillModeForwards;
    stay->isRemovedOnCompletion = false;
    keep->layer().addAnimation(stay, "fadeIn");
    // Adding a copy under the key fadeIn replaces the earlier one, so the key list still holds a
    // single fadeIn.
    keep->layer().addAnimation(std::make_shared<CABasicAnimation>(*stay), "fadeIn");
    EXPECT_EQ(keep->layer().animationKeys(), (std::vector<std::string>{kCATransition, "fadeIn"}));
    env.advance(0.1);
    // Halfway through 0.2 seconds the value is 0.7 + (1.0 - 0.7) * 0.5 = 0.85.
    EXPECT_NEAR(keep->layer().presentationOpacity(), 0.85, 1e-9);
    env.advance(0.5);
    // By t=0.6 both animations have run out. The transition leaves, while fadeIn stays because
    // isRemovedOnCompletion is false, and its forwards fill holds the toValue 1.
    EXPECT_EQ(keep->layer().animationKeys(), std::vector<std::string>{"fadeIn"});
    EXPECT_DOUBLE_EQ(keep->layer().presentationOpacity(), 1.0);
}

TEST_F(AnimationTest, TransitionRunsItsBlockAtOnceAndCompletesOnTheClock) {
    auto window = std::make_shared<UIWindow>();
    bool done = false;
    UIView::transition(window, 0.3, UIViewAnimationOptionTransitionCrossDissolve,
                       [&] { window->overrideUserInterfaceStyle = UIUserInterfaceStyle::dark; }, [&](bool) { done = true; });
    EXPECT_EQ(window->overrideUserInterfaceStyle, UIUserInterfaceStyle::dark);
    auto transition = std::dynamic_pointer_cast<CATransition>(window->layer().animation(kCATransition));
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->type, kCATransitionFade);
    EXPECT_DOUBLE_EQ(transition->duration, 0.3);
    // The completion fires exactly at the 0.3-second duration: not at 0.29, but after the further
    // 0.01.
    env.advance(0.29);
    EXPECT_FALSE(done);
    env.advance(0.01);
    EXPECT_TRUE(done);
}
