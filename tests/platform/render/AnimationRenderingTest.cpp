/*
 * Checks that the app's Lottie animations draw through the view renderer: each loads and stays
 * inside its view's frame, the drawn frame follows the player's clock, and the connect switch
 * shows off and on at the expected progress. Views carrying a LottiePlayer are made known to
 * AnimationFrames through a source registered once per process, which every test calls first,
 * before any rendering.
 */
#include <gtest/gtest.h>

#include "RenderTestSupport.h"
#include "lottie/LottieAnimation.h"
#include "lottie/LottiePlayer.h"
#include "render/AnimationFrames.h"
#include "render/ViewRenderer.h"
#include "support/TestEnvironment.h"
#include "uikit/UIView.h"

namespace {
std::shared_ptr<const LottieAnimation> appAnimation(const std::string& name) {
    // Files are looked up by name in the build's animations folder, with ".json" appended.
    return LottieAnimation::filepath(std::filesystem::path(CORVEL_ANIMATIONS_DIR) / (name + ".json"));
}

// A view that plays an animation, as an animation view class would.
class PlayingView : public UIView {
public:
    using UIView::UIView;
    LottiePlayer player;
};

void registerPlayingViews() {
    // The static initializer runs the registration a single time, however many tests call this, so
    // the source is never added twice.
    static bool once = [] {
        // Any view that is not a PlayingView, or whose player has no animation, yields no frame,
        // so plain views in the same tree draw as usual.
        AnimationFrames::registerSource([](const UIView& view) -> std::optional<AnimationFrame> {
            auto playing = dynamic_cast<const PlayingView*>(&view);
            if (!playing || !playing->player.animation()) return std::nullopt;
            return AnimationFrame{playing->player.animation(), playing->player.currentFrame()};
        });
        return true;
    }();
    (void)once;
}
}  // namespace

class AnimationRenderingTest : public CorvelTest {};

TEST_F(AnimationRenderingTest, EveryAppAnimationLoadsAndDrawsInsideItsView) {
    registerPlayingViews();
    for (const char* name : {"icon_load", "app_switch_2", "icon_1", "icon_2", "icon_3", "icon_1_dark", "icon_2_dark", "icon_3_dark"}) {
        SCOPED_TRACE(name);
        auto animation = appAnimation(name);
        ASSERT_TRUE(animation);
        auto root = std::make_shared<UIView>(CGRect(0, 0, 200, 200));
        auto view = std::make_shared<PlayingView>(CGRect(50, 50, 100, 100));
        view->contentMode = UIViewContentMode::scaleAspectFit;
        view->player.setAnimation(animation);
        root->addSubview(view);

        for (double progress : {0.0, 0.3, 0.6}) {
            view->player.setCurrentProgress(progress);
            // Rendered at scale 2; inkBounds divides by the same scale, so ink comes back in
            // points and compares directly with the 100x100 frame at 50,50.
            const CGRect ink = inkBounds(ViewRenderer(2).render(*root), 2, isInk);
            EXPECT_GT(ink.width(), 10) << progress;
            EXPECT_TRUE(contains(CGRect(50, 50, 100, 100), ink)) << progress << " " << rectText(ink);
        }
    }
}

TEST_F(AnimationRenderingTest, TheDrawnFrameFollowsThePlayersClock) {
    registerPlayingViews();
    auto view = std::make_shared<PlayingView>(CGRect(0, 0, 60, 60));
    view->player.setAnimation(appAnimation("icon_load"));
    view->player.setLoopMode(LottieLoopMode::loop());
    const auto start = ViewRenderer(1).render(*view);

    view->player.play();
    // A quarter of the duration on the test clock moves the playing spinner far enough for more
    // than 50 pixels to change.
    env.advance(view->player.animation()->duration() / 4);
    const auto quarter = ViewRenderer(1).render(*view);
    EXPECT_GT(differingPixels(start, quarter), 50);

    // A full turn of the looping spinner later, the same picture again.
    env.advance(view->player.animation()->duration());
    // With the loop mode set, one more whole duration lands on the same frame, so fewer than 5
    // pixels may differ.
    EXPECT_LT(differingPixels(quarter, ViewRenderer(1).render(*view)), 5);
}

TEST_F(AnimationRenderingTest, TheConnectSwitchRestsOffAtBothEndsAndOnInTheMiddle) {
    // The control parks at 0.88 (off), leads in from 0.0 and rests on at 0.5.
    auto animation = appAnimation("app_switch_2");
    auto render = [&](double progress) {
        auto view = std::make_shared<PlayingView>(CGRect(0, 0, 150, 55));
        // Calling it again inside the lambda is harmless, as the registration happens only once.
        registerPlayingViews();
        view->player.setAnimation(animation);
        view->player.setCurrentProgress(progress);
        return ViewRenderer(2).render(*view);
    };
    const auto lead = render(0.0), off = render(0.88), on = render(0.5);
    EXPECT_LT(differingPixels(lead, off), 20);
    EXPECT_GT(differingPixels(off, on), 2000);
}
