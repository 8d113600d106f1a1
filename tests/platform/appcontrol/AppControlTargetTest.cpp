/*
 * Drives a simulated UIKit app through AppControlTarget the way a finger would: taps by
 * accessibility identifier or by point, typing, drags, scrolls, row and tab selection, push and
 * remote-config delivery, quitting, waiting for animations, and snapshots. Calls that take time
 * answer through a callback, and only once the test moves the environment's clock far enough. Each
 * test shows one key window of 390 by 844 points, and buttons made by the fixture record their
 * names when tapped. TearDown resets the shared application, notification center and remote config
 * so that none of them carries state into the next test. One test sends a drag over a
 * ControlServer socket from a client thread while this thread runs the app's loop.
 */
#include <atomic>
#include <thread>

#include "appcontrol/AppControlTarget.h"
#include "backend/RemoteConfig.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIButton.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPanGestureRecognizer.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBar.h"
#include "uikit/UITableView.h"
#include "uikit/UITextField.h"
#include "uikit/UIViewController.h"
#include "uikit/UIWindow.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {

// Keeps the userInfo of each notification presented in the foreground, so the push test can
// compare it with what was delivered.
class PushRecorder : public UNUserNotificationCenterDelegate {
public:
    void userNotificationCenterWillPresentNotification(UNUserNotificationCenter&, const UNNotification& notification,
                                                       std::function<void(unsigned)> completion) override {
        payloads.push_back(notification.content.userInfo);
        // Completes at once with no presentation options so delivery does not wait on the
        // delegate.
        completion(0);
    }
    void userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse&,
                                                              std::function<void()> completion) override {
        // Responses are completed without being recorded; only presented notifications are
        // checked.
        completion();
    }
    std::vector<PropertyDictionary> payloads;
};

class AppControlTargetTest : public CorvelTest {
protected:
    int quits = 0;
    // The quit callback only counts calls, so a test can check that quit ran exactly once.
    std::shared_ptr<AppControlTarget> target = std::make_shared<AppControlTarget>([this] { ++quits; });
    // The 390 by 844 frame sets what counts as on screen: a y of 900 or 920 lies below it.
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect{0, 0, 390, 844});
    std::vector<std::string> taps;

    // The target works on the key window, so the window is made key before each test.
    void SetUp() override { window->makeKeyAndVisible(); }
    void TearDown() override {
        UIApplication::shared().reset();
        UNUserNotificationCenter::current().resetForTesting();
        RemoteConfig::remoteConfig()->resetForTesting();
    }

    // Several buttons may share an identifier; the optional name tells which of them actually
    // received the tap, and it defaults to the identifier.
    std::shared_ptr<UIButton> button(const std::string& identifier, const CGRect& frame, const std::string& name = {}) {
        auto button = std::make_shared<UIButton>(frame);
        button->accessibilityIdentifier = identifier;
        button->addAction([this, name = name.empty() ? identifier : name](UIControl&) { taps.push_back(name); },
                          UIControlEventTouchUpInside);
        window->addSubview(button);
        return button;
    }
};

TEST_F(AppControlTargetTest, TapsReachOnlyWhatAFingerCould) {
    button("connect", CGRect(20, 100, 150, 44), "connect below");
    // Same identifier and frame as the button before it, but added later, so it lies in front and
    // is the only one a finger could reach.
    button("connect", CGRect(20, 100, 150, 44), "connect in front");
    button("covered", CGRect(20, 300, 150, 44));
    // The sheet spans y 280 to 380, over the "covered" button at y 300 to 344.
    auto cover = std::make_shared<UIView>(CGRect(0, 280, 390, 100));
    cover->accessibilityIdentifier = "sheet";
    window->addSubview(cover);
    button("below", CGRect(20, 900, 150, 44));
    button("ghost", CGRect(200, 100, 150, 44))->setHidden(true);
    button("locked", CGRect(200, 200, 150, 44))->setEnabled(false);
    auto field = std::make_shared<UITextField>(CGRect(20, 500, 350, 44));
    field->accessibilityIdentifier = "email";
    window->addSubview(field);

    EXPECT_EQ(target->tap("connect"), std::nullopt);
    EXPECT_EQ(taps, std::vector<std::string>{"connect in front"});
    struct Case {
        std::string identifier, error;
    };
    // Each failing case answers with its own message and must tap nothing, which the size check
    // below confirms.
    for (const auto& c : std::vector<Case>{{"covered", "\"covered\" is covered by UIView \"sheet\""},
                                           {"below", "\"below\" is off screen"},
                                           {"ghost", "no view \"ghost\" is shown"},
                                           {"locked", "\"locked\" is disabled"},
                                           {"missing", "no view \"missing\" is shown"}})
        EXPECT_EQ(target->tap(c.identifier), c.error);
    EXPECT_EQ(taps.size(), 1u);

    // A tap on a point lands on whatever lies there, covered or not.
    EXPECT_EQ(target->tapAt(ControlPoint{60, 120}), std::nullopt);
    // This point lies inside the sheet, which is topmost there, so the tap succeeds but lands on
    // the plain view and fires no button.
    EXPECT_EQ(target->tapAt(ControlPoint{60, 320}), std::nullopt);
    EXPECT_EQ(target->tapAt(ControlPoint{60, 920}), ControlError("the point is off screen"));
    // Only the tap at y 120 reached a button, again the one in front.
    EXPECT_EQ(taps, (std::vector<std::string>{"connect in front", "connect in front"}));

    // A tap on a field starts editing there; typing goes to the shown field.
    EXPECT_EQ(target->tap("email"), std::nullopt);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(target->type("email", "a@b.c"));
    auto dump = target->dump();
    EXPECT_NE(dump.find("a@b.c"), std::string::npos) << dump;
    // Typing needs a text field, and one the user can interact with.
    EXPECT_FALSE(target->type("connect", "x")) << "not a text field";
    field->isUserInteractionEnabled = false;
    EXPECT_FALSE(target->type("email", "x")) << "out of a finger's reach";
}

TEST_F(AppControlTargetTest, DragsGoDownWhereAFingerWouldAndTakeTheirTime) {
    auto pad = std::make_shared<UIView>(CGRect(0, 200, 390, 300));
    pad->accessibilityIdentifier = "pad";
    window->addSubview(pad);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    std::vector<CGPoint> translations;
    pan->addHandler([&](UIGestureRecognizer& r) {
        if (r.state() == UIGestureRecognizerState::ended) translations.push_back(pan->translation(nullptr));
    });
    pad->addGestureRecognizer(pan);

    std::vector<ControlError> answers;
    auto record = [&](ControlError error) { answers.push_back(error); };
    // The pad is dragged by 120, -40 over half a second; the answer comes only when that time has
    // passed.
    target->drag(ControlDrag{std::string("pad"), ControlPoint{120, -40}, true, 0.5}, record);
    env.advance(0.4);
    EXPECT_TRUE(answers.empty()) << "the finger is still down";
    env.advance(0.1);
    EXPECT_EQ(answers, std::vector<ControlError>{std::nullopt});
    EXPECT_EQ(translations, std::vector<CGPoint>{(CGPoint{120, -40})});

    // From a point to a point: the finger lands on whatever is there.
    target->drag(ControlDrag{ControlPoint{10, 250}, ControlPoint{200, 250}, false, 0.2}, record);
    env.advance(0.2);
    EXPECT_EQ(translations.back(), (CGPoint{190, 0}));

    // A full-window cover makes the pad unreachable, so the third drag fails and no new
    // translation is recorded.
    auto cover = std::make_shared<UIView>(CGRect(0, 0, 390, 844));
    window->addSubview(cover);
    target->drag(ControlDrag{std::string("pad"), ControlPoint{100, 0}, true, 0.2}, record);
    env.advance(1);
    EXPECT_EQ(answers.back(), "\"pad\" is covered by UIView");
    EXPECT_EQ(translations.size(), 2u);
}

TEST_F(AppControlTargetTest, ScrollAndRowSelectionUseFingerStrokesInsideTheView) {
    struct Rows : UITableViewDataSource, UITableViewDelegate {
        std::vector<IndexPath> selected;
        int numberOfRows(UITableView&, int) override { return 40; }
        std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath&) override { return std::make_shared<UITableViewCell>(); }
        void didSelectRow(UITableView&, const IndexPath& path) override { selected.push_back(path); }
    };
    auto table = std::make_shared<UITableView>(CGRect(0, 100, 390, 500));
    table->accessibilityIdentifier = "list";
    auto rows = std::make_shared<Rows>();
    table->dataSource = rows;
    table->setDelegate(rows);
    table->reloadData();
    window->addSubview(table);

    std::vector<ControlError> answers;
    auto record = [&](ControlError error) { answers.push_back(error); };
    // Scrolling to an offset of 1000 inside a table 500 points tall takes several strokes, each
    // kept inside the table's frame.
    target->scroll("list", ControlPoint{0, 1000}, record);
    env.advance(10);
    EXPECT_EQ(answers, std::vector<ControlError>{std::nullopt});
    EXPECT_EQ(table->contentOffset(), (CGPoint{0, 1000})) << "three strokes, each within the table";
    EXPECT_TRUE(rows->selected.empty()) << "scrolling selects nothing";

    // Row 3 lies above the visible part, row 35 below it: each is brought in, then tapped.
    target->selectRow("list", 0, 3, record);
    env.advance(10);
    target->selectRow("list", 0, 35, record);
    env.advance(10);
    EXPECT_EQ(rows->selected, (std::vector<IndexPath>{{0, 3}, {0, 35}}));
    // Rows run from 0 to 39, so row 40 fails, and "pad" does not exist in this test; both answer
    // at once without the clock being advanced, as the answer list shows.
    target->selectRow("list", 0, 40, record);
    target->scroll("pad", ControlPoint{0, 10}, record);
    EXPECT_EQ(answers, (std::vector<ControlError>{std::nullopt, std::nullopt, std::nullopt,
                                                  "the table \"list\" has no row 40 in section 0",
                                                  "no scroll view \"pad\" is shown"}));
}

TEST_F(AppControlTargetTest, ADragSentOverTheSocketReachesAPanRecogniserThroughHitTesting) {
    ControlServer server(target);
    std::string error;
    ASSERT_TRUE(server.start(&error)) << error;
    auto pad = std::make_shared<UIView>(CGRect(0, 200, 390, 300));
    pad->accessibilityIdentifier = "pad";
    window->addSubview(pad);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    std::vector<std::string> states;
    CGPoint translation;
    pan->addHandler([&](UIGestureRecognizer& r) {
        states.push_back(r.state() == UIGestureRecognizerState::ended ? "ended" : "moving");
        translation = pan->translation(pad.get());
    });
    pad->addGestureRecognizer(pan);

    // The client waits for its answer on a thread of its own while this one runs the app's loop.
    ControlClient client(server.socketPath());
    // Written by the driver thread while this thread polls it, hence atomic; `ok` is read only
    // after join, which orders it.
    std::atomic<bool> answered{false};
    bool ok = false;
    std::thread driver([&] {
        ok = client.drag("pad", -150, 30, 0.5);
        answered = true;
    });
    // Waiting until a touch is active shows that the drag has started on the app's loop; the clock
    // is then advanced by the drag's 0.5 seconds.
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return !window->activeTouches().empty(); }, 15)) << "the finger went down";
    env.advance(0.5);
    EXPECT_TRUE(env.scheduler().waitUntil([&] { return answered.load(); }, 15));
    // Joined before `ok` is read so the driver's write is visible.
    driver.join();
    EXPECT_TRUE(ok) << client.lastError();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back(), "ended");
    // The translation is read in the pad's own coordinates and must equal the requested offset.
    EXPECT_EQ(translation, (CGPoint{-150, 30}));
}

TEST_F(AppControlTargetTest, PushesAndRemoteValuesReachTheAppsListeners) {
    auto recorder = std::make_shared<PushRecorder>();
    UNUserNotificationCenter::current().setDelegate(recorder);
    std::set<std::string> updated;
    RemoteConfig::remoteConfig()->addOnConfigUpdateListener([&](auto update, auto) { updated = update->updatedKeys; });

    PropertyDictionary payload{{"type", "change_server_domen"}, {"d", R"({"server_domen":"x"})"}};
    target->deliverPush(payload);
    target->deliverRemoteConfig({{"server_ip", "10.0.0.2"}});
    target->quit();
    // Runs the loop until idle so that whatever these calls scheduled has happened before the
    // checks.
    env.runUntilIdle();

    EXPECT_EQ(recorder->payloads, std::vector{payload});
    // Only the key that was delivered is reported as updated.
    EXPECT_EQ(updated, std::set<std::string>{"server_ip"});
    EXPECT_EQ(quits, 1);
}

TEST_F(AppControlTargetTest, TabsAreTappedWhereTheyLieOnTheShownTabBar) {
    std::vector<size_t> tapped;
    auto addBar = [&](bool hidden) {
        auto bar = std::make_shared<UITabBar>(CGRect(0, 760, 390, 84));
        bar->items = {std::make_shared<UITabBarItem>("Home", std::nullopt, std::nullopt),
                      std::make_shared<UITabBarItem>("Settings", std::nullopt, std::nullopt)};
        // Each bar records tapped indices; the hidden bar's handler fails the test if it is ever
        // reached.
        bar->onTap = [&tapped, hidden](size_t index) {
            EXPECT_FALSE(hidden) << "a hidden bar is out of reach";
            tapped.push_back(index);
            return true;
        };
        bar->setHidden(hidden);
        window->addSubview(bar);
        return bar;
    };
    EXPECT_FALSE(target->tapTab(size_t(0))) << "no tab bar yet";
    auto shown = addBar(false);
    // The hidden bar is added last, on top of the shown one, so the target must pick the bar that
    // is shown.
    addBar(true);

    // Tab 1 is tapped by index and "Home" by title, which resolves to index 0; index 2 and the
    // unknown title "Account" fail without tapping.
    EXPECT_TRUE(target->tapTab(size_t(1)));
    EXPECT_TRUE(target->tapTab(std::string("Home")));
    EXPECT_FALSE(target->tapTab(size_t(2)));
    EXPECT_FALSE(target->tapTab(std::string("Account")));
    EXPECT_EQ(tapped, (std::vector<size_t>{1, 0}));

    // The cover spans y 700 to 844 over the bar at 760 to 844, so the tab is out of reach.
    auto cover = std::make_shared<UIView>(CGRect(0, 700, 390, 144));
    window->addSubview(cover);
    EXPECT_FALSE(target->tapTab(size_t(1))) << "covered";
    EXPECT_EQ(tapped.size(), 2u);
}

TEST_F(AppControlTargetTest, AnimationsEndWhenTheLastFadeInTheWindowIsDone) {
    EXPECT_TRUE(target->animationsEnded());
    auto fading = std::make_shared<UIView>(CGRect{0, 0, 10, 10});
    window->addSubview(fading);
    // The fade runs from alpha 0 to 1 over 0.3 seconds, so it is still running at 0.2 and finished
    // at 0.3.
    fading->setAlpha(0);
    UIView::animate(0.3, [fading] { fading->setAlpha(1); });
    EXPECT_FALSE(target->animationsEnded());
    env.advance(0.2);
    EXPECT_FALSE(target->animationsEnded());
    env.advance(0.1);
    EXPECT_TRUE(target->animationsEnded());

    // A screen sliding in has no layer animation of its own.
    auto host = std::make_shared<UIViewController>();
    window->setRootViewController(host);
    // Lets setting the root controller settle so only the presentation below counts as a
    // transition.
    env.runUntilIdle();
    host->present(std::make_shared<UIViewController>(), true);
    EXPECT_FALSE(target->animationsEnded());
    env.advance(UIViewController::transitionDuration);
    EXPECT_TRUE(target->animationsEnded());
}

// Until the last of them has finished, a pushed screen is still arriving, an
// animation still has its completion to run and a scroll is still moving.
TEST_F(AppControlTargetTest, AnimationsEndOnlyWhenNoTransitionRuns) {
    auto navigation = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(navigation);
    env.runUntilIdle();
    auto scroll = std::make_shared<UIScrollView>(CGRect{0, 0, 390, 400});
    scroll->contentSize = CGSize{390, 2000};
    window->addSubview(scroll);
    struct Case {
        const char* what;
        std::function<void()> start;
        double lasts;
    };
    const std::vector<Case> cases{
        {"a push", [&] { navigation->pushViewController(std::make_shared<UIViewController>(), true); }, UIViewController::transitionDuration},
        {"a pop", [&] { navigation->popViewController(true); }, UIViewController::transitionDuration},
        {"an animation that changes nothing", [] { UIView::animate(0.5, [] {}); }, 0.5},
        {"an animated scroll", [&] { scroll->setContentOffset(CGPoint{0, 300}, true); }, 0.3},
    };
    // Each case must start idle, still be running 0.01 seconds before its length, and be finished
    // exactly at its length.
    for (const auto& c : cases) {
        // Labels any failure with the case that produced it.
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(target->animationsEnded());
        c.start();
        EXPECT_FALSE(target->animationsEnded());
        env.advance(c.lasts - 0.01);
        EXPECT_FALSE(target->animationsEnded());
        env.advance(0.01);
        EXPECT_TRUE(target->animationsEnded());
    }
}

TEST_F(AppControlTargetTest, SnapshotHandsTheKeyWindowToTheInstalledDrawing) {
    // A target made with only a quit callback has nothing to draw with, so snapshot fails.
    EXPECT_FALSE(target->snapshot("/tmp/none.png")) << "nothing installed to draw with";

    std::vector<std::pair<const UIView*, std::filesystem::path>> drawn;
    // The drawing function receives the key window and the path; its result is what snapshot
    // returns, failing here for "unwritable.png".
    AppControlTarget drawing([] {}, [&](const UIView& view, const std::filesystem::path& file) {
        drawn.emplace_back(&view, file);
        return file.filename() != "unwritable.png";
    });
    EXPECT_TRUE(drawing.snapshot("/tmp/shots/home.png"));
    EXPECT_FALSE(drawing.snapshot("/tmp/shots/unwritable.png"));
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].first, window.get());
    EXPECT_EQ(drawn[0].second, "/tmp/shots/home.png");

    UIApplication::shared().reset();
    // With no key window, snapshot fails without calling the drawing function, so the count stays
    // at two.
    EXPECT_FALSE(drawing.snapshot("/tmp/shots/home.png")) << "no key window";
    EXPECT_EQ(drawn.size(), 2u);
}

}  // namespace
