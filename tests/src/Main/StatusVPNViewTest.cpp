#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "Main/MainUIRegistration.h"
#include "Main/StatusVPNView.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIWindow.h"

namespace {
using S = StatusVPN;
using Statuses = std::vector<StatusVPN>;

// Seconds the animation "app_switch_2" takes from one position to another.
double secondsBetween(double from, double to) { return std::abs(to - from) * 200.0 / 60.0; }
// Longer than any stretch: every finite run has ended and its completion run.
constexpr double allPlayed = 5;
// The connecting loop plays between these positions.
bool inConnectingLoop(double position) { return position >= 0.145 - 1e-9 && position <= 0.288 + 1e-9; }

std::string names(const Statuses& statuses) {
    std::string text;
    for (auto s : statuses) text += std::string(statusVPNName(s)) + " ";
    return text;
}

class StatusVPNViewTest : public CorvelTest {
protected:
    StatusVPNViewTest() {
        registerMainUI();
        UIApplication::shared().reset();
        window->makeKeyAndVisible();
    }
    ~StatusVPNViewTest() override { UIApplication::shared().reset(); }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    std::shared_ptr<StatusVPNView> control;
    // What the control writes on its relays, in order, after set-up.
    Statuses shown, asked;

    void install() {
        bag.disposeAll();
        control = StatusVPNView::create(CGRect(45, 300, 300, 170));
        window->addSubview(control);
        window->layoutIfNeeded();
        ASSERT_TRUE(control->isSetUp());
        ASSERT_TRUE(control->animationView.lock() && control->cancelView.lock() && control->cancelButton.lock());
        control->statusAnimation.subscribe([this](const StatusVPN& s) { shown.push_back(s); }).disposed(bag);
        control->statusChanged.subscribe([this](const StatusVPN& s) { asked.push_back(s); }).disposed(bag);
        forget();
    }
    // A new window with a new control, for each case of a table.
    void reinstall() {
        window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
        window->makeKeyAndVisible();
        install();
    }
    void forget() { shown.clear(), asked.clear(); }

    // What the control wrote on its relays, and where the switch stands
    // (NaN: somewhere in the connecting loop).
    void expectOutcome(const Statuses& shownAfter, const Statuses& askedAfter, double positionAfter) {
        EXPECT_EQ(shown, shownAfter) << names(shown);
        EXPECT_EQ(asked, askedAfter) << names(asked);
        if (std::isnan(positionAfter))
            EXPECT_TRUE(inConnectingLoop(position())) << position();
        else
            EXPECT_NEAR(position(), positionAfter, 1e-9);
    }

    LottiePlayer& player() { return control->animationView.lock()->player(); }
    double position() { return player().currentProgress(); }

    // Brings the control to a state at rest as the main screen would.
    void bringTo(StatusVPN state) {
        if (state == S::disabled) return;
        control->statusAnimation.accept(state);
        env.advance(allPlayed);
        forget();
    }

    // A point on the switch, in window coordinates.
    CGPoint onSwitch(double x) { return control->convert(CGPoint{x, 50}, window.get()); }

    // A finger put down at x on the switch and moved by distance screen
    // points in steps, then lifted unless told not to.
    void drag(double x, double distance, double step, bool lift = true) {
        CGPoint point = onSwitch(x);
        auto touch = window->sendTouch(UITouchPhase::began, point);
        ASSERT_EQ(touch->view().get() != nullptr, true);
        const int moves = int(std::round(std::abs(distance) / step));
        for (int i = 0; i < moves; ++i) {
            point.x += distance > 0 ? step : -step;
            window->sendTouch(UITouchPhase::moved, point, touch);
        }
        if (lift) window->sendTouch(UITouchPhase::ended, point, touch);
    }
    void tap(CGPoint point) { window->tap(point); }

    rx::DisposeBag bag;
};
}  // namespace

TEST_F(StatusVPNViewTest, TheStateHandlerPlaysEachStateFromItsPositionAndSettles) {
    const double loops = NAN;  // the connecting loop keeps playing
    struct Case {
        StatusVPN written;
        double start;                       // where the switch stands when the state arrives
        std::optional<std::pair<double, double>> stretch;  // played from, to
        bool touchesWhilePlaying;
        double cancelAlpha;
        Statuses shownAfter, askedAfter;    // what the control wrote itself
        double positionAfter;
        double progressAfter;               // 123 before the state arrives
        bool touchesAfter;
    };
    const Case cases[] = {
        {S::loading, 0.88, {{0.145, 0.288}}, true, 1, {}, {}, loops, 123, true},
        {S::enabled, 0.288, {{0.288, 0.5}}, false, 0, {}, {S::enabled}, 0.5, -400, true},
        {S::disabled, 0.3, std::nullopt, true, 0, {}, {}, 0.88, 0, true},
        {S::endConnection, 0.5, {{0.5, 0.88}}, false, 0, {S::disabled}, {}, 0.88, 0, true},
        {S::failConnected, 0.2, {{0.2, 0.0}}, false, 0, {S::disabled}, {}, 0.88, 0, true},
        {S::disconnect, 0.5, {{0.5, 0.88}}, true, 0, {S::disabled}, {}, 0.88, 0, true},
        {S::tapLoading, 0.88, {{0.0, 0.145}}, false, 0, {S::loading}, {S::loading}, loops, 123, true},
        {S::tapDisconnect, 0.5, std::nullopt, true, 0, {}, {}, 0.5, 123, true},
        // Cancel asks for the disconnection and, with nothing else to bring
        // it back, plays back to off by itself.
        {S::cancel, 0.2, {{0.2, 0.0}}, false, 0, {S::disabled}, {S::endConnection}, 0.88, 0, true},
        {S::startConnection, 0.3, std::nullopt, true, 0, {}, {}, 0.3, 123, true},
        {S::enabledProgrammaticaly, 0.3, std::nullopt, true, 0, {}, {}, 0.3, 123, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(statusVPNName(c.written));
        reinstall();
        player().setCurrentProgress(c.start);
        control->progress = 123;

        forget();
        control->statusAnimation.accept(c.written);
        ASSERT_FALSE(shown.empty());
        shown.erase(shown.begin());  // the value written itself
        EXPECT_EQ(control->isUserInteractionEnabled, c.touchesWhilePlaying);
        EXPECT_EQ(control->cancelView.lock()->alpha(), c.cancelAlpha);
        EXPECT_EQ(control->cancelButton.lock()->isUserInteractionEnabled, c.cancelAlpha == 1);
        if (c.stretch) {
            auto [from, to] = *c.stretch;
            EXPECT_NEAR(position(), from, 1e-9);
            env.advance(secondsBetween(from, to) / 2);
            EXPECT_NEAR(position(), (from + to) / 2, 1e-6);
            EXPECT_TRUE(shown.empty()) << "before the stretch ended: " << names(shown);
        } else {
            EXPECT_FALSE(player().isAnimationPlaying());
        }

        env.advance(allPlayed);
        expectOutcome(c.shownAfter, c.askedAfter, c.positionAfter);
        EXPECT_EQ(player().isAnimationPlaying(), std::isnan(c.positionAfter));
        EXPECT_EQ(control->progress, c.progressAfter);
        EXPECT_EQ(control->isUserInteractionEnabled, c.touchesAfter);
    }
}

TEST_F(StatusVPNViewTest, SwipesMoveTheSwitchAndCrossTheirThresholdsOnlyInTheirDirection) {
    const double loops = NAN, any = NAN;
    struct Case {
        const char* name;
        StatusVPN from;
        bool mirrored;      // the control shown mirrored, as for right-to-left
        double x, distance, step;
        bool lift;
        Statuses shownAfter, askedAfter;
        double positionAfter, progressAfter;
    };
    const Case cases[] = {
        {"the first move from off jumps to the lead-in", S::disabled, false, 60, 10, 10, false, {}, {}, (1.4 + 0.88) / 100, 10},
        {"the first move from on jumps into the disconnect stretch", S::enabled, false, 240, -10, 10, false, {}, {},
         (0.5 + 56 + 1.4) / 100, -410},
        {"off, released before the threshold, springs back and parks", S::disabled, false, 60, 100, 1, true, {}, {}, 0.88, 0},
        {"off, past the threshold, connects", S::disabled, false, 60, 110, 1, true, {S::loading}, {S::loading}, loops, any},
        {"off, leftwards, stays off", S::disabled, false, 240, -30, 1, true, {}, {}, 0.88, 0},
        {"on, released before the threshold, plays back to on", S::enabled, false, 240, -95, 1, true, {}, {}, 0.5, -400},
        {"on, past the threshold, disconnects", S::enabled, false, 240, -110, 1, true, {S::endConnection, S::disabled},
         {S::endConnection}, 0.88, 0},
        {"on, rightwards, comes back to on", S::enabled, false, 60, 60, 1, true, {}, {}, 0.5, -400},
        {"connecting, a drag changes no state", S::loading, false, 60, 120, 1, true, {}, {}, loops, 120},
        {"mirrored, off, a leftward drag connects", S::disabled, true, 60, -110, 1, true, {S::loading}, {S::loading}, loops, any},
        {"mirrored, off, a rightward drag stays off", S::disabled, true, 240, 30, 1, true, {}, {}, 0.88, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reinstall();
        if (c.mirrored) control->setTransform(CGAffineTransform::makeScale(-1, 1));
        bringTo(c.from);

        drag(c.x, c.distance, c.step, c.lift);
        env.advance(allPlayed);
        expectOutcome(c.shownAfter, c.askedAfter, c.positionAfter);
        if (!std::isnan(c.progressAfter)) { EXPECT_NEAR(control->progress, c.progressAfter, 1e-9); }
        if (!c.lift) { EXPECT_EQ(control->persent, control->progress / 50 * 100); }
    }
}

TEST_F(StatusVPNViewTest, ConnectAndDisconnectNeedAboutAHundredPoints) {
    // Finger in one-point steps: the step that crosses each threshold.
    install();
    CGPoint point = onSwitch(20);
    auto touch = window->sendTouch(UITouchPhase::began, point);
    int moved = 0;
    while (control->statusAnimation.value() == S::disabled && moved < 200) {
        point.x += 1, ++moved;
        window->sendTouch(UITouchPhase::moved, point, touch);
    }
    window->sendTouch(UITouchPhase::ended, point, touch);
    EXPECT_EQ(moved, 104);
    EXPECT_EQ(control->direction, StatusVPNView::SwipeDirection::right);

    bringTo(S::enabled);
    point = onSwitch(280);
    touch = window->sendTouch(UITouchPhase::began, point);
    moved = 0;
    while (control->statusAnimation.value() == S::enabled && moved < 200) {
        point.x -= 1, ++moved;
        window->sendTouch(UITouchPhase::moved, point, touch);
    }
    window->sendTouch(UITouchPhase::ended, point, touch);
    EXPECT_EQ(moved, 103);
    EXPECT_EQ(control->direction, StatusVPNView::SwipeDirection::left);
    EXPECT_TRUE(control->touchPointsArray.empty());
}

TEST_F(StatusVPNViewTest, TapsAskForTheOtherStateAndCountOnlyWhenTheFingerStaysPut) {
    const double loops = NAN;
    struct Case {
        const char* name;
        StatusVPN from;
        double at;      // where the finger lands on the switch
        double jitter;  // how far the finger wanders before it lifts
        Statuses shownAfter, askedAfter;
        double positionAfter;
    };
    // A tenth of a point exactly: points reach the control through its
    // centre, so only a seeded earlier position at 0.1 next to a finger at 0
    // gives a travel of exactly 0.1.
    const double seededTenth = -1;
    const Case cases[] = {
        {"off: the lead-in, then connecting", S::disabled, 150, 0, {S::tapLoading, S::loading}, {S::loading}, loops},
        {"off, a tenth of a point is still a tap", S::disabled, 150, 0.1, {S::tapLoading, S::loading}, {S::loading}, loops},
        {"off, exactly a tenth of a point", S::disabled, 0, seededTenth, {S::tapLoading, S::loading}, {S::loading}, loops},
        {"off, more is a swipe that springs back", S::disabled, 150, 0.3, {}, {}, 0.88},
        {"on: a disconnection request, the switch stays on", S::enabled, 150, 0, {}, {S::tapDisconnect}, 0.5},
        {"on, exactly a tenth of a point", S::enabled, 0, seededTenth, {}, {S::tapDisconnect}, 0.5},
        {"connecting: nothing", S::loading, 150, 0, {}, {}, loops},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reinstall();
        bringTo(c.from);
        CGPoint point = onSwitch(c.at);
        auto touch = window->sendTouch(UITouchPhase::began, point);
        if (c.jitter == seededTenth) {
            ASSERT_EQ(control->touchPointsArray, std::vector<CGFloat>{0.0});
            control->touchPointsArray.push_back(0.1);
        } else if (c.jitter > 0) {
            point.x += c.jitter;
            window->sendTouch(UITouchPhase::moved, point, touch);
        }
        window->sendTouch(UITouchPhase::ended, point, touch);
        // A tap's lead-in takes the control's touches until it ends.
        if (c.from == S::disabled && c.jitter <= 0.1) {
            EXPECT_FALSE(control->isUserInteractionEnabled);
        }

        env.advance(allPlayed);
        expectOutcome(c.shownAfter, c.askedAfter, c.positionAfter);
        if (c.from == S::enabled) {
            EXPECT_EQ(control->progress, 0);
        }
    }
}

TEST_F(StatusVPNViewTest, CancelWorksOnlyWhileConnectingAndReturnsTheControlToOff) {
    install();
    auto cancel = control->cancelButton.lock();
    const CGPoint cancelPoint = cancel->convert(CGPoint{cancel->bounds().midX(), cancel->bounds().midY()}, window.get());
    auto cancelEvents = [] {
        int count = 0;
        for (const auto& e : AnalyticsClient::shared().recorder().events()) count += e.eventType == "main.vpn.btn.cancel";
        return count;
    };

    // At rest the cancel area is part of the switch: a tap there connects.
    tap(cancelPoint);
    env.advance(allPlayed);
    EXPECT_EQ(cancelEvents(), 0);
    EXPECT_EQ(asked, (Statuses{S::loading}));

    // After the tap's lead-in the visible cancel button takes its tap.
    forget();
    tap(cancelPoint);
    EXPECT_EQ(cancelEvents(), 1);
    EXPECT_EQ(shown, (Statuses{S::cancel}));
    EXPECT_EQ(asked, (Statuses{S::endConnection}));
    EXPECT_FALSE(control->isUserInteractionEnabled);

    // No tunnel had started and no status arrives: the control comes back to off by itself.
    env.advance(allPlayed);
    EXPECT_EQ(control->statusAnimation.value(), S::disabled);
    EXPECT_NEAR(position(), 0.88, 1e-9);
    EXPECT_EQ(control->cancelView.lock()->alpha(), 0);
    EXPECT_FALSE(cancel->isUserInteractionEnabled);

    // And takes a new swipe.
    forget();
    drag(60, 110, 1);
    EXPECT_EQ(asked, (Statuses{S::loading}));
    tap(cancelPoint);
    env.advance(allPlayed);
    EXPECT_EQ(cancelEvents(), 2);
    EXPECT_EQ(control->statusAnimation.value(), S::disabled);
}

TEST_F(StatusVPNViewTest, ACancelledTouchLeavesNoPointsForTheNextOne) {
    install();
    auto touch = window->sendTouch(UITouchPhase::began, onSwitch(20));
    window->sendTouch(UITouchPhase::cancelled, onSwitch(20), touch);
    EXPECT_TRUE(control->touchPointsArray.empty());

    tap(onSwitch(200));
    EXPECT_EQ(shown, (Statuses{S::tapLoading}));
}

TEST_F(StatusVPNViewTest, LayoutPassesSetTheControlUpOnce) {
    install();
    for (double width : {320.0, 280.0, 300.0}) {
        control->setFrame(CGRect(45, 300, width, 170));
        window->layoutIfNeeded();
        EXPECT_EQ(control->contentView->frame(), CGRect(0, 0, width, 170));
    }
    tap(onSwitch(150));
    env.advance(allPlayed);
    EXPECT_EQ(shown, (Statuses{S::tapLoading, S::loading}));
    EXPECT_EQ(asked, (Statuses{S::loading}));
}

TEST_F(StatusVPNViewTest, PersianMirrorsTheCancelView) {
    for (const char* language : {"en", "fa"}) {
        UserDefaultsHelper::shared().setAppLanguage(language);
        install();
        EXPECT_EQ(control->cancelView.lock()->transform(),
                  std::string(language) == "fa" ? CGAffineTransform::makeScale(-1, 1) : CGAffineTransform::identity())
            << language;
    }
}

TEST_F(StatusVPNViewTest, AnimationsEndingAfterTheControlIsGoneDoNothing) {
    install();
    auto relay = control->statusChanged;
    control->statusAnimation.accept(S::enabled);
    control->removeFromSuperview();
    control.reset();
    env.advance(allPlayed);
    EXPECT_EQ(relay.value(), S::disabled);
    EXPECT_TRUE(asked.empty());
}

TEST_F(StatusVPNViewTest, ADragAsTheControlSocketSendsItConnectsAndDisconnects) {
    install();
    // The socket's drags move sixty times a second on the clock, in steps of a few points.
    window->drag(onSwitch(100), onSwitch(240), 0.4);
    env.advance(allPlayed);
    EXPECT_EQ(asked, (Statuses{S::loading}));

    bringTo(S::enabled);
    window->drag(onSwitch(240), onSwitch(100), 0.4);
    env.advance(allPlayed);
    EXPECT_EQ(asked, (Statuses{S::endConnection}));
    EXPECT_EQ(control->statusAnimation.value(), S::disabled);
}
