// The onboarding slides driven by taps and drags, and the privacy text's link.
#include <gtest/gtest.h>

#include "../Shell/ShellFixture.h"
#include "App/LottieAnimationView.h"
#include "App/UIViewControllerExtension.h"
#include "Settings/OnboardingItemView.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "Storage/LangManager.h"
#include "foundation/Paths.h"
#include "lottie/LottieAnimationCache.h"
#include "render/TextMeasurement.h"
#include "service/LanguagePacks.h"
#include "uikit/UIApplication.h"

namespace {
class OnboardingScreenTest : public ShellTest {
protected:
    void SetUp() override {
        // English and its pack are loaded so that texts such as "Welcome" and "Continue" resolve.
        // Earlier events are cleared, so only this test's events are seen.
        ShellTest::SetUp();
        UserDefaultsHelper::shared().setAppLanguage("en");
        LangManager::shared().addModel({LangModel::fromPack("en", LanguagePacks::pack("en"))});
        AnalyticsClient::shared().recorder().clear();
    }

    // Shown as the start-up screen shows it, its pages laid out.
    std::shared_ptr<OnboardingScrollViewVC> show() {
        auto screen = NibLoader::instantiateScene<OnboardingScrollViewVC>("Onboarding", "OnboardingScrollViewVC");
        // The router is attached before the screen becomes the window's root and is shown.
        screen->router = Router::shared().shared_from_this();
        auto window = Router::shared().window;
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // The window's animations are removed right after it is shown, so tests do not wait on the
        // appearance animation.
        window->layer().removeAllAnimations();
        return screen;
    }
    // The screen counts as blurred while any view tagged blurViewTag is in its loaded view.
    static bool blurred(const UIViewController& screen) { return screen.viewIfLoaded()->viewWithTag(blurViewTag) != nullptr; }
    static std::vector<std::string> onboardingEvents() {
        std::vector<std::string> names;
        for (const auto& record : AnalyticsClient::shared().recorder().events())
            if (record.eventType.rfind("onbording.", 0) == 0) names.push_back(record.eventType);
        return names;
    }
    static std::shared_ptr<OnboardingItemView> firstSlide(const OnboardingScrollViewVC& screen) {
        const auto& slides = screen.scrollView.lock()->subviews();
        // The scroll view's first subview is taken as the first slide. The cast gives null if it
        // is some other view.
        return slides.empty() ? nullptr : std::dynamic_pointer_cast<OnboardingItemView>(slides.front());
    }
    // An unset title reads as empty, so a comparison fails with a message instead of throwing.
    std::string nextTitle(const OnboardingScrollViewVC& screen) { return screen.nextButton.lock()->title(UIControlStateNormal).value_or(""); }
};
}  // namespace

TEST_F(OnboardingScreenTest, ControlsWaitForTheFirstAnimationThenNextWalksTheSlides) {
    auto screen = show();
    EXPECT_TRUE(screen->skipButton.lock()->isHidden());
    EXPECT_TRUE(screen->nextButton.lock()->isHidden());
    // Until the first animation is ready, both buttons stay hidden and the screen stays blurred.
    EXPECT_TRUE(blurred(*screen));
    // Running pending work reveals the controls. The blur only clears after one more second has
    // passed.
    env.runUntilIdle();
    EXPECT_FALSE(screen->skipButton.lock()->isHidden());
    EXPECT_EQ(screen->pageControl.lock()->numberOfPages(), 3);
    EXPECT_EQ(nextTitle(*screen), "Continue");
    env.advance(1);
    EXPECT_FALSE(blurred(*screen));
    auto first = firstSlide(*screen);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->animationView.lock()->player().isAnimationPlaying());
    EXPECT_EQ(first->titleLabel.lock()->text(), "Welcome");

    ASSERT_EQ(finger.tap("onboardingNextButton"), std::nullopt);
    // One tap on next scrolls by exactly one window width.
    EXPECT_EQ(screen->scrollView.lock()->contentOffset().x, Router::shared().window->bounds().width());
    EXPECT_EQ(screen->pageControl.lock()->currentPage(), 1);
    EXPECT_EQ(nextTitle(*screen), "Continue");
    env.advance(1);
    ASSERT_EQ(finger.tap("onboardingNextButton"), std::nullopt);
    EXPECT_EQ(screen->pageControl.lock()->currentPage(), 2);
    EXPECT_EQ(nextTitle(*screen), "Get started");
    env.advance(1);
    ASSERT_EQ(finger.tap("onboardingNextButton"), std::nullopt);
    EXPECT_EQ(onboardingEvents(), (std::vector<std::string>{"onbording.open.second_slide", "onbording.open.third_slide",
                                                            "onbording.btn.start"}));
    // After the third tap the onboarding is gone and the tab bar shows its first tab.
    ASSERT_TRUE(tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
}

TEST_F(OnboardingScreenTest, ADragTurnsThePageWithoutASlideEventAndSkipLeavesAtOnce) {
    auto screen = show();
    env.runUntilIdle();
    env.advance(1);
    const double width = Router::shared().window->bounds().width();
    const double y = screen->scrollView.lock()->frame().midY();
    // The drag covers 0.6 of the width minus 20 points. For a 375-point window that is 205 points,
    // well past the 112.5 points (30 %) that turn a page.
    Router::shared().window->drag(CGPoint{width - 20, y}, CGPoint{width * 0.4, y}, 0.6);
    // Two more seconds let the scroll settle on its page before the index is read.
    env.advance(2);
    EXPECT_EQ(screen->currentIndex(), 1);
    EXPECT_EQ(screen->pageControl.lock()->currentPage(), 1);
    // Turning the page by dragging records none of the slide-open events.
    EXPECT_TRUE(onboardingEvents().empty());

    ASSERT_EQ(finger.tap("onboardingSkipButton"), std::nullopt);
    EXPECT_EQ(onboardingEvents(), (std::vector<std::string>{"onbording.btn.skip", "onbording.btn.start"}));
    EXPECT_TRUE(tabBar());
}

// Without the animations the first slide cannot be ready: the screen shows its
// controls anyway instead of staying blurred.
TEST_F(OnboardingScreenTest, AMissingFirstAnimationStillShowsTheControls) {
    const auto layouts = Bundle::main().resourcePath() / "Layouts";
    // The bundle folder is pointed at an empty directory, so no animation files can be found. The
    // layouts stay loadable through the added search path. The cache is cleared so that animations
    // loaded by earlier tests are not reused.
    const auto empty = std::filesystem::path(Paths::dataRoot()) / "bare-bundle";
    std::filesystem::create_directories(empty);
    NibLoader::addSearchPath(layouts);
    setenv("CORVEL_BUNDLE_DIR", empty.c_str(), 1);
    LottieAnimationCache::shared().clearCache();
    auto screen = show();
    env.runUntilIdle();
    // The environment variable and search paths are restored before any ASSERT can return early,
    // so later tests never inherit them.
    unsetenv("CORVEL_BUNDLE_DIR");
    NibLoader::clearSearchPaths();
    auto first = firstSlide(*screen);
    ASSERT_TRUE(first);
    // The first slide has no animation, yet the next button is visible.
    EXPECT_FALSE(first->animationView.lock()->player().animation());
    EXPECT_FALSE(screen->nextButton.lock()->isHidden());
    env.advance(1);
    EXPECT_FALSE(blurred(*screen));
}

TEST_F(OnboardingScreenTest, ThePrivacyLinkOpensThroughTheAppsOpener) {
    // Text measurement is installed so that the label's layout gives real glyph positions for
    // linkAt to test.
    installTextMeasurement();
    auto privacy = NibLoader::instantiateScene<PrivacyVC>("SplashAnimated", "PrivacyVC");
    auto window = Router::shared().window;
    window->setRootViewController(privacy);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    auto text = privacy->textPrivacyLabel.lock();
    // Find the linked words by probing the text as it is set.
    std::optional<CGPoint> onLink;
    // Scans the label on a 6-by-4-point grid starting 5 points in, and stops at the first point
    // that lies on a link.
    for (double y = 5; y < text->bounds().height() && !onLink; y += 4)
        for (double x = 5; x < text->bounds().width() && !onLink; x += 6)
            if (text->linkAt(CGPoint{x, y})) onLink = CGPoint{x, y};
    ASSERT_TRUE(onLink);
    // The point is in label coordinates and the tap needs window coordinates, so it is converted
    // first.
    window->tap(text->convert(*onLink, window.get()));
    // Exactly one URL must reach the app's opener, and no other route may open it.
    ASSERT_EQ(opener->opened().size(), 1u);
    EXPECT_EQ(opener->opened()[0].absoluteString(), "https://corvelvpn.com/privacy");
}
