/*
 * Tests ControlDispatcher, which parses one JSON command line, checks its fields, and hands the
 * command to a target on the main queue. It answers through a callback with "ok" and, on failure,
 * an "error" string. FakeControlTarget records each call and plays the app's side: screen text,
 * known views, and a count of settle checks. Malformed lines are answered at once, before the
 * queue runs. Drag, wait and settle answer only as the environment's clock is advanced.
 */
#include <optional>

#include "FakeControlTarget.h"
#include "control/ControlDispatcher.h"
#include "support/TestEnvironment.h"

namespace {
using nlohmann::json;

class ControlDispatcherTest : public CorvelTest {
protected:
    // The fixture keeps the only handle the test drops; the last test expects the dispatcher not
    // to keep the target alive once it is reset.
    std::shared_ptr<FakeControlTarget> target = std::make_shared<FakeControlTarget>();
    ControlDispatcher dispatcher{target};

    // Hands line over and lets the main queue answer.
    std::optional<json> ask(const std::string& line) {
        std::optional<json> reply;
        dispatcher.handle(line, [&](const json& r) { reply = r; });
        env.runUntilIdle();
        return reply;
    }
};

TEST_F(ControlDispatcherTest, MalformedRequestsAreRefusedWithoutTouchingTheApp) {
    // The cases show the rules: tap takes an id or a point of two numbers, never both. Snapshot
    // needs an absolute path ending in ".png" with a name before it. Drag needs a from and exactly
    // one of to or by, with a duration inside bounds. Tab takes an integer index of zero or more,
    // or a title, but not both. Row and section must be integers, with row not negative.
    const char* lines[] = {
        "not json",
        R"(["cmd","dump"])",
        R"({"id":"x"})",
        R"({"cmd":7})",
        R"({"cmd":"explode"})",
        R"({"cmd":"tap"})",
        R"({"cmd":"tap","at":[1]})",
        R"({"cmd":"tap","at":[1,"2"]})",
        R"({"cmd":"tap","at":[1,2],"id":"connectButton"})",
        R"({"cmd":"type","id":"emailField"})",
        R"({"cmd":"push","payload":"{\"type\":\"x\"}"})",
        R"({"cmd":"push","payload":{"type":null}})",
        R"({"cmd":"remote","values":{"server_ip":1}})",
        R"({"cmd":"remote"})",
        R"({"cmd":"wait"})",
        R"({"cmd":"wait","for":"x","timeout":-1})",
        R"({"cmd":"settle","timeout":"soon"})",
        R"({"cmd":"tab"})",
        R"({"cmd":"tab","index":-1})",
        R"({"cmd":"tab","index":1.5})",
        R"({"cmd":"tab","index":"1"})",
        R"({"cmd":"tab","title":3})",
        R"({"cmd":"tab","index":1,"title":"Settings"})",
        R"({"cmd":"snapshot"})",
        R"({"cmd":"snapshot","path":"shot.png"})",
        R"({"cmd":"snapshot","path":"/tmp/shot.jpg"})",
        R"({"cmd":"snapshot","path":"/tmp/shot"})",
        R"({"cmd":"snapshot","path":"/tmp/.png"})",
        R"({"cmd":"snapshot","path":"/tmp/shot.png/"})",
        R"({"cmd":"snapshot","path":"/tmp/shot.png\u0000.sh"})",
        R"({"cmd":"drag","to":[1,2]})",
        R"({"cmd":"drag","from":[1],"to":[1,2]})",
        R"({"cmd":"drag","from":[1,2]})",
        R"({"cmd":"drag","from":[1,2],"to":[3,4],"by":[1,1]})",
        R"({"cmd":"drag","from":"switch","by":["a",1]})",
        R"({"cmd":"drag","from":[1,2],"to":[3,4],"duration":-1})",
        R"({"cmd":"drag","from":[1,2],"to":[3,4],"duration":3600})",
        R"({"cmd":"scroll","id":"list"})",
        R"({"cmd":"scroll","by":[0,100]})",
        R"({"cmd":"select","id":"list"})",
        R"({"cmd":"select","id":"list","row":-1})",
        R"({"cmd":"select","id":"list","row":1,"section":"0"})",
    };
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        std::optional<json> reply;
        dispatcher.handle(line, [&](const json& r) { reply = r; });
        // The answer must come before the queue has run at all.
        ASSERT_TRUE(reply) << "refused at once";
        EXPECT_EQ((*reply)["ok"], false);
        EXPECT_FALSE((*reply)["error"].get<std::string>().empty());
    }
    // Running the queue only now shows that no refused command was queued for the target.
    env.runUntilIdle();
    EXPECT_TRUE(target->taps.empty());
    EXPECT_TRUE(target->pointTaps.empty());
    EXPECT_TRUE(target->pushes.empty());
    EXPECT_TRUE(target->remotes.empty());
    EXPECT_TRUE(target->tabs.empty());
    EXPECT_TRUE(target->snapshots.empty());
    EXPECT_TRUE(target->drags.empty());
    EXPECT_TRUE(target->scrolls.empty());
    EXPECT_TRUE(target->selections.empty());
}

TEST_F(ControlDispatcherTest, CommandsReachTheAppOnTheMainQueue) {
    // The tap is handed to the target even when that view is not shown; the refusal is the
    // target's own answer.
    EXPECT_EQ(ask(R"({"cmd":"tap","id":"connectButton"})"), json({{"ok", true}}));
    EXPECT_EQ(ask(R"({"cmd":"tap","id":"nothing"})"), json({{"ok", false}, {"error", "no view \"nothing\" is shown"}}));
    EXPECT_EQ(target->taps, (std::vector<std::string>{"connectButton", "nothing"}));
    EXPECT_EQ(ask(R"({"cmd":"tap","at":[12.5,40]})"), json({{"ok", true}}));
    EXPECT_EQ(target->pointTaps, (std::vector<ControlPoint>{{12.5, 40}}));

    EXPECT_EQ((*ask(R"({"cmd":"type","id":"emailField","text":"a@b.c"})"))["ok"], true);
    EXPECT_EQ(target->typed["emailField"], "a@b.c");

    EXPECT_EQ((*ask(R"({"cmd":"dump"})"))["text"], target->screen);

    // Plain JSON: a "$data" key is just a key here.
    ask(R"({"cmd":"push","payload":{"type":"change_proxy","d":"{\"p_enable\":\"true\"}","aps":{"badge":1},"x":{"$data":"AQ=="}}})");
    ASSERT_EQ(target->pushes.size(), 1u);
    // "d" holds JSON text, and it stays a string rather than being parsed.
    EXPECT_EQ(target->pushes[0].at("d").asString(), R"({"p_enable":"true"})");
    EXPECT_EQ(target->pushes[0].at("aps").asDictionary()->at("badge").asInteger(), 1);
    EXPECT_EQ(target->pushes[0].at("x").asDictionary()->at("$data").asString(), "AQ==");

    ask(R"({"cmd":"remote","values":{"server_ip":"10.1.1.1","x":""}})");
    // Every value must be a string, and an empty one is kept.
    EXPECT_EQ(target->remotes, (std::vector<std::map<std::string, std::string>>{{{"server_ip", "10.1.1.1"}, {"x", ""}}}));
}

TEST_F(ControlDispatcherTest, DragsAnswerOnceTheFingerHasLiftedOnTheAppsClock) {
    std::optional<json> fromView, betweenPoints;
    // With by, to holds the offset, here 150 across, and the drag is marked relative.
    dispatcher.handle(R"({"cmd":"drag","from":"switch","by":[150,0],"duration":0.5})", [&](const json& r) { fromView = r; });
    // With no duration given, the drag takes ControlDispatcher::defaultDragDuration.
    dispatcher.handle(R"({"cmd":"drag","from":[10,20],"to":[30,40]})", [&](const json& r) { betweenPoints = r; });
    env.runUntilIdle();
    ASSERT_EQ(target->drags.size(), 2u);
    EXPECT_EQ(std::get<std::string>(target->drags[0].from), "switch");
    EXPECT_EQ(target->drags[0].to, (ControlPoint{150, 0}));
    EXPECT_TRUE(target->drags[0].relative);
    EXPECT_EQ(std::get<ControlPoint>(target->drags[1].from), (ControlPoint{10, 20}));
    EXPECT_FALSE(target->drags[1].relative);
    EXPECT_DOUBLE_EQ(target->drags[1].duration, ControlDispatcher::defaultDragDuration);

    // At 0.3 seconds the default-length drag has answered, so that default is at most 0.3; the
    // 0.5-second drag has not.
    env.advance(0.3);
    EXPECT_EQ(betweenPoints, json({{"ok", true}}));
    EXPECT_FALSE(fromView);
    // 0.3 + 0.2 = 0.5, the length of the drag from the view, which now answers.
    env.advance(0.2);
    EXPECT_EQ(fromView, json({{"ok", true}}));
}

TEST_F(ControlDispatcherTest, ScrollAndRowSelectionNameTheirView) {
    // Only a view in known counts as a scroll view; "nothing" is not in it.
    target->known.insert("list");
    EXPECT_EQ(ask(R"({"cmd":"scroll","id":"list","by":[0,400]})"), json({{"ok", true}}));
    EXPECT_EQ((*ask(R"({"cmd":"scroll","id":"nothing","by":[0,400]})"))["error"], "no scroll view");
    EXPECT_EQ(target->scrolls[0].second, (ControlPoint{0, 400}));
    EXPECT_EQ(ask(R"({"cmd":"select","id":"list","row":7})"), json({{"ok", true}}));
    // A selection with no section uses section 0, as the first entry below shows.
    EXPECT_EQ(ask(R"({"cmd":"select","id":"list","section":1,"row":0})"), json({{"ok", true}}));
    using Selection = FakeControlTarget::Selection;
    EXPECT_EQ(target->selections, (std::vector<Selection>{{"list", 0, 7}, {"list", 1, 0}}));
}

TEST_F(ControlDispatcherTest, TabsAreChosenByIndexOrTitle) {
    EXPECT_EQ(ask(R"({"cmd":"tab","index":1})"), json({{"ok", true}}));
    EXPECT_EQ(ask(R"({"cmd":"tab","title":"Settings"})"), json({{"ok", true}}));
    // The target is still called with an index or title it lacks, and its refusal is the answer;
    // both calls appear in the list below.
    EXPECT_EQ((*ask(R"({"cmd":"tab","index":5})"))["ok"], false);
    EXPECT_EQ((*ask(R"({"cmd":"tab","title":"Home"})"))["ok"], false);
    using Item = std::variant<std::size_t, std::string>;
    EXPECT_EQ(target->tabs, (std::vector<Item>{Item(std::size_t(1)), Item("Settings"), Item(std::size_t(5)), Item("Home")}));
}

TEST_F(ControlDispatcherTest, SnapshotDrawsIntoTheNamedPicture) {
    EXPECT_EQ(ask(R"({"cmd":"snapshot","path":"/tmp/pictures/splash.png"})"), json({{"ok", true}}));
    EXPECT_EQ(target->snapshots, (std::vector<std::filesystem::path>{"/tmp/pictures/splash.png"}));
}

TEST_F(ControlDispatcherTest, QuitAnswersBeforeTheAppQuits) {
    bool answeredBeforeQuit = false;
    dispatcher.handle(R"({"cmd":"quit"})", [&](const json& reply) {
        // The answer must already be out while quits is still 0.
        answeredBeforeQuit = reply["ok"] == true && target->quits == 0;
    });
    env.runUntilIdle();
    EXPECT_TRUE(answeredBeforeQuit);
    EXPECT_EQ(target->quits, 1);
}

TEST_F(ControlDispatcherTest, WaitAnswersWhenTheTextShowsOrTheTimeIsUp) {
    std::optional<json> shown, timedOut;
    dispatcher.handle(R"({"cmd":"wait","for":"Connected","timeout":5})", [&](const json& r) { shown = r; });
    dispatcher.handle(R"({"cmd":"wait","for":"Never","timeout":3})", [&](const json& r) { timedOut = r; });
    // At 1 second the text is not on screen, so the wait stays open.
    env.advance(1);
    EXPECT_FALSE(shown);
    target->screen += "\n  UILabel \"Connected\"";
    // The text is seen within 0.1 seconds of appearing, at t = 1.1.
    env.advance(0.1);
    ASSERT_TRUE(shown);
    EXPECT_EQ((*shown)["ok"], true);

    // At t = 2.9 the 3-second wait is still open; at t = 3.1 it has timed out.
    env.advance(1.8);
    EXPECT_FALSE(timedOut);
    env.advance(0.2);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ((*timedOut)["ok"], false);
}

TEST_F(ControlDispatcherTest, SettleAnswersOnceTheAnimationsHaveEnded) {
    target->settledAfterChecks = 4;  // the first look and two more polls see motion
    std::optional<json> settled;
    dispatcher.handle(R"({"cmd":"settle","timeout":1})", [&](const json& r) { settled = r; });
    // The checks at once and after one and two intervals see motion, so there is no answer yet.
    env.advance(2 * ControlDispatcher::waitPollInterval);
    EXPECT_FALSE(settled);
    // The fourth check, after three intervals, sees no motion and answers ok.
    env.advance(ControlDispatcher::waitPollInterval);
    ASSERT_TRUE(settled);
    EXPECT_EQ((*settled)["ok"], true);

    // Resets the fake's counter, so the next case's checks count from zero.
    target->settleChecks = 0;
    target->settledAfterChecks = 1000;
    std::optional<json> timedOut;
    dispatcher.handle(R"({"cmd":"settle","timeout":0.5})", [&](const json& r) { timedOut = r; });
    // The timed-out answer comes exactly when the 0.5-second timeout runs out.
    env.advance(0.5);
    ASSERT_TRUE(timedOut);
    EXPECT_EQ((*timedOut)["ok"], false);
}

TEST_F(ControlDispatcherTest, AGoneAppIsReportedNotCalled) {
    target.reset();
    // With the target gone, dump is answered with ok false instead of being sent on.
    EXPECT_EQ((*ask(R"({"cmd":"dump"})"))["ok"], false);
}

}  // namespace
