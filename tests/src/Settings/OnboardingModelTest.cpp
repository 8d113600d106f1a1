/*
 * Tests the onboarding logic without a real screen. OnboardingFactory picks light or dark slide
 * images from the style in force and fills titles and texts from the app language.
 * OnboardingPresenter::page maps a scroll offset to a page. OnboardingPresenter drives a screen
 * through OnboardingVCProtocol. The presenter tests compare what a RecordingScreen was told, and
 * which analytics events were recorded, against exact ordered lists. The theme manager,
 * application windows, main screen and captured output are shared, and the factory fixture resets
 * them after each case.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "App/AppThemeManager.h"
#include "Settings/OnboardingFactory.h"
#include "Settings/OnboardingPresenter.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/StandardOutput.h"
#include "foundation/UserDefaults.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

namespace {
// Returns every recorded analytics event name in recording order, unfiltered. Tests compare the
// whole list, so any extra event fails them.
std::vector<std::string> onboardingEvents() {
    std::vector<std::string> names;
    for (const auto& record : AnalyticsClient::shared().recorder().events()) names.push_back(record.eventType);
    return names;
}

std::vector<std::string> images(const std::vector<OnboardingItemModel>& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.image);
    return names;
}

class OnboardingFactoryTest : public CorvelTest {
protected:
    // Standard output is captured for the whole test and released in TearDown.
    void SetUp() override { StandardOutput::beginCapture(); }
    void TearDown() override {
        // The shared theme manager and the application's windows are cleared, so one case's window
        // cannot decide the style of the next case.
        AppThemeManager::makeShared(nullptr);
        UIApplication::shared().reset();
        UIScreen::main().reset();
        StandardOutput::endCapture();
    }
};

// What decides the style: a shown window's forced style, the system's under
// an unforced window, and before any window the stored theme.
struct StyleCase {
    const char* name;
    std::optional<UIUserInterfaceStyle> window;  // none: no window shown yet
    UIUserInterfaceStyle system;
    AppThemeTypeMode stored;
    bool dark;
};
// gtest prints parameters through PrintTo. Printing the name keeps failure messages and parameter
// output readable.
void PrintTo(const StyleCase& value, std::ostream* os) { *os << value.name; }

class OnboardingStyle : public OnboardingFactoryTest, public ::testing::WithParamInterface<StyleCase> {};
}  // namespace

TEST_P(OnboardingStyle, PicksTheAnimationsOfTheStyleInForce) {
    const auto& c = GetParam();
    UIScreen::main().setSystemInterfaceStyle(c.system);
    auto& settings = UserDefaultsHelper::shared();
    // The stored theme is written as its raw value. Per the table, it decides the style only when
    // no window has been shown.
    settings.userDefaults().set(settings.kAppTheme, PropertyValue(rawValue(c.stored)));
    std::shared_ptr<UIWindow> window;
    if (c.window) {
        window = std::make_shared<UIWindow>();
        window->overrideUserInterfaceStyle = *c.window;
        UIApplication::shared().registerWindow(window, true);
        AppThemeManager::makeShared(window);  // as the launch hands over the router's window
    }
    const std::vector<std::string> expected =
        c.dark ? std::vector<std::string>{"icon_1_dark", "icon_2_dark", "icon_3_dark"}
               : std::vector<std::string>{"icon_1", "icon_2", "icon_3"};
    // The result must be exactly the three light or the three dark image names, in slide order.
    EXPECT_EQ(images(OnboardingFactory().makeItems()), expected);
}

using Style = UIUserInterfaceStyle;
// Each case sets the stored theme against the expected outcome. For example, WindowForcedDark
// stores a light theme under a light system, so only the window's forced style can make it dark.
INSTANTIATE_TEST_SUITE_P(
    Cases, OnboardingStyle,
    ::testing::Values(StyleCase{"WindowForcedDark", Style::dark, Style::light, AppThemeTypeMode::light, true},
                      StyleCase{"WindowForcedLight", Style::light, Style::dark, AppThemeTypeMode::dark, false},
                      StyleCase{"WindowFollowsDarkSystem", Style::unspecified, Style::dark, AppThemeTypeMode::light, true},
                      StyleCase{"NoWindowStoredDark", std::nullopt, Style::light, AppThemeTypeMode::dark, true},
                      StyleCase{"NoWindowStoredLight", std::nullopt, Style::dark, AppThemeTypeMode::light, false},
                      StyleCase{"NoWindowFollowingDarkSystem", std::nullopt, Style::dark, AppThemeTypeMode::automatic, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OnboardingFactoryTest, SlidesCarryTheirTextsInTheAppLanguage) {
    UserDefaultsHelper::shared().setAppLanguage("en");
    // Only three keys are supplied. A key with no text comes back as an empty string, as slide 2's
    // title and text and slide 3's text show.
    LangManager::shared().addModel({LangModel("en", 1,
                                              {{"slider_title_unboarding_1", "Private"},
                                               {"slider_text_unboarding_1", "Your traffic is yours."},
                                               {"slider_title_unboarding_3", "Go"}},
                                              {}, {}, {}, {})});
    EXPECT_EQ(OnboardingFactory().makeItems(),
              (std::vector<OnboardingItemModel>{
                  {"icon_1", "Private", "Your traffic is yours."}, {"icon_2", "", ""}, {"icon_3", "Go", ""}}));
}

struct PageCase {
    double offset;
    double width;
    int page;
};
void PrintTo(const PageCase& value, std::ostream* os) { *os << value.offset << " of " << value.width; }

class OnboardingPaging : public ::testing::TestWithParam<PageCase> {};

TEST_P(OnboardingPaging, PageFromOffset) {
    EXPECT_EQ(OnboardingPresenter::page(GetParam().offset, GetParam().width), GetParam().page);
}

// A NaN offset or width gives page 0, as zero and negative widths do. At a boundary, 487.5 is 375
// plus exactly 112.5, which stays page 1, while 488 tips over to page 2.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
// Pages 375 points wide: the next page counts once more than 30 % of it
// (112.5 points) is in view; back from page 2, page 1 needs 70 % in view.
INSTANTIATE_TEST_SUITE_P(Offsets, OnboardingPaging,
                         ::testing::Values(PageCase{0, 375, 0}, PageCase{112, 375, 0}, PageCase{112.5, 375, 0},
                                           PageCase{113, 375, 1}, PageCase{375, 375, 1}, PageCase{487.5, 375, 1},
                                           PageCase{488, 375, 2}, PageCase{750, 375, 2}, PageCase{1125, 375, 3},
                                           PageCase{-40, 375, 0}, PageCase{0, 0, 0}, PageCase{500, 0, 0},
                                           PageCase{500, -375, 0}, PageCase{notANumber, 375, 0}, PageCase{500, notANumber, 0}));

namespace {
// The screen as the presenter sees it: a record of what it was told.
class RecordingScreen : public OnboardingVCProtocol {
public:
    struct Shown {
        int index;
        bool changed;
        bool isLast;
        bool animated;
        bool operator==(const Shown&) const = default;
    };
    void showSlide(const OnboardingItemModel& slide, int index, bool changed, bool isLast, bool animated) override {
        // Each slide handed over must match its index (index 0 is icon_1), so sending the wrong
        // slide fails at once.
        EXPECT_EQ(slide.image, "icon_" + std::to_string(index + 1));
        shown.push_back({index, changed, isLast, animated});
    }
    void finishOnboarding() override { ++finished; }

    std::vector<Shown> shown;
    int finished = 0;
};

class OnboardingPresenterTest : public CorvelTest {
protected:
    std::shared_ptr<RecordingScreen> screen = std::make_shared<RecordingScreen>();
    OnboardingPresenter presenter{{{"icon_1", "", ""}, {"icon_2", "", ""}, {"icon_3", "", ""}}, screen};
};
}  // namespace

TEST_F(OnboardingPresenterTest, NextWalksTheSlidesThenLeaves) {
    using Shown = RecordingScreen::Shown;
    // The first record is slide 0, unchanged and unanimated, and it sends no event. The open
    // events come only from next().
    presenter.showItem(0, false);  // the controls appear
    presenter.next();
    // On the middle slide the button's key is the continue text. On the last slide it switches to
    // the begin text.
    EXPECT_EQ(presenter.nextTitleKey(presenter.currentIndex()), std::string("slider_continue_text"));
    presenter.next();
    EXPECT_EQ(presenter.nextTitleKey(presenter.currentIndex()), std::string("slider_begin_text"));
    EXPECT_EQ(screen->finished, 0);
    // On the last slide, next() finishes onboarding instead of moving on, and records the start
    // event.
    presenter.next();

    // Slides reached through next() are shown as changed and animated, and only index 2 is flagged
    // as last.
    EXPECT_EQ(screen->shown, (std::vector<Shown>{{0, false, false, false}, {1, true, false, true}, {2, true, true, true}}));
    EXPECT_EQ(screen->finished, 1);
    EXPECT_EQ(onboardingEvents(), (std::vector<std::string>{"onbording.open.second_slide", "onbording.open.third_slide",
                                                            "onbording.btn.start"}));
}

TEST_F(OnboardingPresenterTest, SkipLeavesFromAnySlide) {
    presenter.showItem(1, true);
    // Events from showing the slide are cleared, so only those sent by skip() are compared.
    AnalyticsClient::shared().recorder().clear();
    presenter.skip();
    EXPECT_EQ(screen->finished, 1);
    // Skip records its own event, then the same start event that the final next() records.
    EXPECT_EQ(onboardingEvents(), (std::vector<std::string>{"onbording.btn.skip", "onbording.btn.start"}));
}

TEST_F(OnboardingPresenterTest, ScrollingShowsEachNewPageOnceWithoutEvents) {
    using Shown = RecordingScreen::Shown;
    // The first report is page 0 with changed false. Later calls return a page only when it
    // differs from the current one; otherwise they return nullopt.
    EXPECT_EQ(presenter.scrolled(0, 375), 0);
    EXPECT_EQ(presenter.scrolled(100, 375), std::nullopt);
    EXPECT_EQ(presenter.scrolled(113, 375), 1);
    EXPECT_EQ(presenter.scrolled(375, 375), std::nullopt);
    // 1200 of 375 is page 3, past the three slides. It is reported, but nothing is shown and the
    // current index stays 1.
    EXPECT_EQ(presenter.scrolled(1200, 375), 3) << "past the last slide";
    EXPECT_EQ(presenter.currentIndex(), 1);
    // A zero width gives page 0, which differs from index 1, so slide 0 is shown again as changed.
    EXPECT_EQ(presenter.scrolled(0, 0), 0) << "a pager without width";

    // Pages reached by scrolling are never animated and record no analytics.
    EXPECT_EQ(screen->shown, (std::vector<Shown>{{0, false, false, false}, {1, true, false, false}, {0, true, false, false}}));
    EXPECT_TRUE(onboardingEvents().empty());
}

TEST_F(OnboardingPresenterTest, NothingHappensOnceTheScreenIsGone) {
    presenter.showItem(2, false);
    // Drops the test's reference to the screen. After that, neither next() nor showItem changes
    // the index from 2 or sends events.
    screen.reset();
    presenter.next();
    presenter.showItem(1, true);
    EXPECT_EQ(presenter.currentIndex(), 2);
    EXPECT_TRUE(onboardingEvents().empty());
}
