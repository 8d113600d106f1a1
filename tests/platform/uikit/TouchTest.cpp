#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "UIKitTestFixture.h"
#include "foundation/DispatchQueue.h"
#include "uikit/MainThreadChecker.h"
#include "uikit/UIButton.h"
#include "uikit/UILabel.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPanGestureRecognizer.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITabBarController.h"
#include "uikit/UITableView.h"
#include "uikit/UITapGestureRecognizer.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/ViewDump.h"

namespace {
using Journal = std::shared_ptr<std::vector<std::string>>;

// A view that tracks touches itself and writes each phase, with the
// position in its own coordinates, into a journal.
class TrackingView : public UIView {
public:
    TrackingView(const CGRect& frame, Journal journal) : UIView(frame), journal_(std::move(journal)) {}
    void touchesBegan(const UITouchSet& touches, const UIEvent&) override { note("began", touches); }
    void touchesMoved(const UITouchSet& touches, const UIEvent&) override { note("moved", touches); }
    void touchesEnded(const UITouchSet& touches, const UIEvent&) override { note("ended", touches); }
    void touchesCancelled(const UITouchSet& touches, const UIEvent&) override { note("cancelled", touches); }

private:
    void note(const std::string& phase, const UITouchSet& touches) {
        auto p = touches.front()->location(this);
        journal_->push_back("view." + phase + " " + numberText(p.x) + "," + numberText(p.y));
    }
    Journal journal_;
};

std::string stateName(UIGestureRecognizerState state) {
    switch (state) {
        case UIGestureRecognizerState::possible: return "possible";
        case UIGestureRecognizerState::began: return "began";
        case UIGestureRecognizerState::changed: return "changed";
        case UIGestureRecognizerState::ended: return "ended";
        case UIGestureRecognizerState::cancelled: return "cancelled";
        case UIGestureRecognizerState::failed: return "failed";
    }
    return "?";
}

class TouchTest : public UIKitTest {
protected:
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    Journal journal = std::make_shared<std::vector<std::string>>();

    TouchTest() { window->makeKeyAndVisible(); }

    template <class Recognizer>
    std::shared_ptr<Recognizer> recognizerOn(const std::shared_ptr<UIView>& view, const std::string& name) {
        auto recognizer = std::make_shared<Recognizer>();
        recognizer->addHandler([this, name](UIGestureRecognizer& r) { journal->push_back(name + "." + stateName(r.state())); });
        view->addGestureRecognizer(recognizer);
        return recognizer;
    }
    std::shared_ptr<UIButton> buttonIn(const std::shared_ptr<UIView>& parent, const CGRect& frame) {
        auto button = std::make_shared<UIButton>(frame);
        button->addAction([this](UIControl&) { journal->push_back("button.down"); }, UIControlEventTouchDown);
        button->addAction([this](UIControl&) { journal->push_back("button.up"); }, UIControlEventTouchUpInside);
        button->addAction([this](UIControl&) { journal->push_back("button.cancel"); }, UIControlEventTouchCancel);
        parent->addSubview(button);
        return button;
    }
    std::vector<std::string> take() { return std::exchange(*journal, {}); }
};
}  // namespace

TEST_F(TouchTest, PanReportsTranslationAndVelocityOfAScriptedDrag) {
    auto host = std::make_shared<UIView>(CGRect(50, 100, 300, 600));
    window->addSubview(host);
    auto pan = std::make_shared<UIPanGestureRecognizer>();
    std::vector<std::pair<std::string, CGPoint>> seen;
    CGPoint velocity;
    pan->addHandler([&](UIGestureRecognizer& r) {
        seen.emplace_back(stateName(r.state()), pan->translation(host.get()));
        velocity = pan->velocity(host.get());
    });
    host->addGestureRecognizer(pan);

    // 200 points to the right and 100 up in half a second: 400 and -200 points a second.
    window->drag(CGPoint{100, 500}, CGPoint{300, 400}, 0.5);
    env.advance(0.25);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().first, "began");
    EXPECT_GE(std::hypot(seen.front().second.x, seen.front().second.y), UIPanGestureRecognizer::minimumTranslation);
    EXPECT_EQ(seen.back().first, "changed");
    EXPECT_NEAR(seen.back().second.x, 100, 1e-9);
    EXPECT_NEAR(seen.back().second.y, -50, 1e-9);
    EXPECT_NEAR(velocity.x, 400, 1e-6);
    EXPECT_NEAR(velocity.y, -200, 1e-6);

    env.advance(0.25);
    ASSERT_EQ(seen.back().first, "ended");
    EXPECT_EQ(seen.back().second, (CGPoint{200, -100}));
    EXPECT_NEAR(velocity.x, 400, 1e-6) << "the lift adds no time";
    EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const auto& s) { return s.first == "began"; }), 1);
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::possible) << "ready for the next drag";
    EXPECT_TRUE(window->activeTouches().empty());

    // A finger that moves less than the threshold is no pan.
    seen.clear();
    window->drag(CGPoint{100, 500}, CGPoint{106, 500}, 0.2);
    env.advance(0.2);
    EXPECT_TRUE(seen.empty());
}

TEST_F(TouchTest, RecognisersSeeEachPhaseBeforeTheViewAndTakeItOver) {
    auto view = std::make_shared<TrackingView>(CGRect(20, 40, 200, 200), journal);
    window->addSubview(view);
    auto tap = recognizerOn<UITapGestureRecognizer>(view, "tap");

    window->tap(CGPoint{30, 50});
    EXPECT_EQ(take(), (std::vector<std::string>{"view.began 10,10", "view.cancelled 10,10", "tap.ended"}));

    tap->cancelsTouchesInView = false;
    window->tap(CGPoint{30, 50});
    EXPECT_EQ(take(), (std::vector<std::string>{"view.began 10,10", "tap.ended", "view.ended 10,10"}));

    // Once a pan begins, the view hears no more of the finger.
    tap->isEnabled = false;
    recognizerOn<UIPanGestureRecognizer>(view, "pan");
    auto touch = window->sendTouch(UITouchPhase::began, CGPoint{30, 50});
    window->sendTouch(UITouchPhase::moved, CGPoint{35, 50}, touch);
    window->sendTouch(UITouchPhase::moved, CGPoint{45, 50}, touch);
    window->sendTouch(UITouchPhase::moved, CGPoint{55, 50}, touch);
    window->sendTouch(UITouchPhase::ended, CGPoint{55, 50}, touch);
    EXPECT_EQ(take(), (std::vector<std::string>{"view.began 10,10", "view.moved 15,10", "view.cancelled 25,10", "pan.began",
                                                "pan.changed", "pan.ended"}));
}

TEST_F(TouchTest, ATapOnACoveredControlReachesTheCoveringView) {
    auto button = buttonIn(window, CGRect(100, 100, 100, 50));
    auto cover = std::make_shared<UIView>(CGRect(0, 80, 390, 100));
    window->addSubview(cover);
    recognizerOn<UITapGestureRecognizer>(cover, "cover.tap");

    EXPECT_TRUE(window->tap(CGPoint{150, 125}));
    EXPECT_EQ(take(), std::vector<std::string>{"cover.tap.ended"});

    // A label or an image on top lets the finger through; a hidden cover too.
    cover->setHidden(true);
    auto label = std::make_shared<UILabel>(CGRect(100, 100, 100, 50));
    window->addSubview(label);
    window->tap(CGPoint{150, 125});
    EXPECT_EQ(take(), (std::vector<std::string>{"button.down", "button.up"}));
}

TEST_F(TouchTest, AControlKeepsItsTapsFromTheRecognisersAroundIt) {
    auto row = std::make_shared<UIView>(CGRect(0, 100, 390, 60));
    window->addSubview(row);
    recognizerOn<UITapGestureRecognizer>(row, "row.tap");
    buttonIn(row, CGRect(300, 10, 80, 40));

    window->tap(CGPoint{340, 130});
    EXPECT_EQ(take(), (std::vector<std::string>{"button.down", "button.up"}));
    window->tap(CGPoint{100, 130});
    EXPECT_EQ(take(), std::vector<std::string>{"row.tap.ended"});

    // The lift counts only inside: a finger that slides off lets go without an action.
    auto touch = window->sendTouch(UITouchPhase::began, CGPoint{340, 130});
    window->sendTouch(UITouchPhase::moved, CGPoint{340, 135}, touch);
    window->sendTouch(UITouchPhase::moved, CGPoint{340, 175}, touch);
    window->sendTouch(UITouchPhase::ended, CGPoint{340, 175}, touch);
    EXPECT_EQ(take(), std::vector<std::string>{"button.down"});
}

TEST_F(TouchTest, ACancelledTouchLeavesNoStateBehind) {
    auto panel = std::make_shared<UIView>(CGRect(0, 0, 390, 400));
    window->addSubview(panel);
    auto doubleTap = recognizerOn<UITapGestureRecognizer>(panel, "double");
    doubleTap->numberOfTapsRequired = 2;
    auto pan = recognizerOn<UIPanGestureRecognizer>(panel, "pan");
    auto button = buttonIn(panel, CGRect(100, 100, 100, 50));

    // A finger on the button that moves and is cancelled.
    auto touch = window->sendTouch(UITouchPhase::began, CGPoint{150, 125});
    window->sendTouch(UITouchPhase::moved, CGPoint{153, 125}, touch);
    EXPECT_TRUE(button->isHighlighted());
    window->sendTouch(UITouchPhase::cancelled, CGPoint{153, 125}, touch);
    EXPECT_EQ(take(), (std::vector<std::string>{"button.down", "button.cancel"}));
    EXPECT_FALSE(button->isHighlighted());
    EXPECT_FALSE(button->isTracking());
    EXPECT_EQ(pan->state(), UIGestureRecognizerState::possible);
    EXPECT_EQ(doubleTap->state(), UIGestureRecognizerState::possible);
    EXPECT_TRUE(window->activeTouches().empty());

    // A late phase of the cancelled finger changes nothing.
    window->sendTouch(UITouchPhase::ended, CGPoint{150, 125}, touch);
    EXPECT_TRUE(take().empty());

    // One tap of a double tap, then a cancelled finger on the same spot: the
    // half double tap is forgotten, so one more tap is not a double tap, two are.
    window->tap(CGPoint{50, 300});
    window->sendTouch(UITouchPhase::cancelled, CGPoint{50, 300}, window->sendTouch(UITouchPhase::began, CGPoint{50, 300}));
    window->tap(CGPoint{50, 300});
    EXPECT_TRUE(take().empty());
    window->tap(CGPoint{50, 300});
    EXPECT_EQ(take(), std::vector<std::string>{"double.ended"});
}

TEST_F(TouchTest, ScrollViewsFollowTheFingerAndPagesSettle) {
    struct Pages : UIScrollViewDelegate {
        int settled = 0;
        void scrollViewDidEndDecelerating(UIScrollView&) override { ++settled; }
    };
    auto pager = std::make_shared<UIScrollView>(CGRect(0, 100, 390, 300));
    pager->contentSize = CGSize{390 * 3, 300};
    pager->isPagingEnabled = true;
    auto pages = std::make_shared<Pages>();
    pager->delegate = pages;
    window->addSubview(pager);

    // A slow drag past half a page, held still before the lift, turns one page.
    window->drag(CGPoint{300, 250}, CGPoint{100, 250}, 1.0, {}, 0.2);
    env.advance(0.5);
    EXPECT_NEAR(pager->contentOffset().x, 100, 1e-9) << "the content follows the finger";
    EXPECT_EQ(pager->contentOffset().y, 0) << "nothing to scroll along y";
    env.advance(1.0);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{390, 0}));
    EXPECT_EQ(pages->settled, 1);

    // A short flick turns a page too; a fast stroke that stops before the lift springs back.
    window->drag(CGPoint{300, 250}, CGPoint{250, 250}, 0.05);
    env.advance(1);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{780, 0}));
    window->drag(CGPoint{100, 250}, CGPoint{250, 250}, 0.1, {}, 0.2);
    env.advance(1);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{780, 0}));
    // Never past the last page.
    window->drag(CGPoint{300, 250}, CGPoint{50, 250}, 0.1);
    env.advance(1);
    EXPECT_EQ(pager->contentOffset(), (CGPoint{780, 0}));
}

// A tap on a text view that can be edited gives it the typing, as a tap on
// a field does: the field that had it ends its editing. Typing keeps the
// text's end in view; a drag scrolls the text and gives nothing the typing.
TEST_F(TouchTest, ATapOnATextViewTakesTheTypingAndADragScrollsIt) {
    struct Heard : UITextViewDelegate {
        Journal journal;
        explicit Heard(Journal j) : journal(std::move(j)) {}
        void textViewDidBeginEditing(UITextView&) override { journal->push_back("box.begin"); }
        void textViewDidEndEditing(UITextView&) override { journal->push_back("box.end"); }
    };
    auto field = std::make_shared<UITextField>(CGRect(20, 100, 300, 40));
    field->addAction([this](UIControl&) { journal->push_back("field.begin"); }, UIControlEventEditingDidBegin);
    field->addAction([this](UIControl&) { journal->push_back("field.end"); }, UIControlEventEditingDidEnd);
    auto box = std::make_shared<UITextView>(CGRect(20, 200, 300, 150));
    box->accessibilityIdentifier = "message";
    box->textContainerInset = UIEdgeInsets{14, 16, 16, 16};
    box->font = UIFont::systemFont(16);
    auto heard = std::make_shared<Heard>(journal);
    box->delegate = heard;
    window->addSubview(field);
    window->addSubview(box);

    window->tap(CGPoint{100, 120});
    field->insertText("me@example.com");
    window->tap(CGPoint{100, 270});
    EXPECT_TRUE(box->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(take(), (std::vector<std::string>{"field.begin", "field.end", "box.begin"}));
    EXPECT_NE(ViewDump::dump(*box).find("editing=true"), std::string::npos) << ViewDump::dump(*box);

    // Twelve lines do not fit: the last one shows, the content's bottom inset under it.
    for (int line = 1; line <= 12; ++line) box->insertText("Line " + std::to_string(line) + "\n");
    box->insertText("END");
    const double bottom = box->contentSize.height - 150;
    ASSERT_GT(bottom, 100);
    EXPECT_EQ(box->contentOffset(), (CGPoint{0, bottom}));
    EXPECT_EQ(box->contentSize.height, 14 + std::ceil(13 * box->font.lineHeight()) + 16);
    EXPECT_EQ(field->text(), "me@example.com");

    // Back to the start and a little on, by the finger, which types nothing anywhere.
    field->becomeFirstResponder();
    take();
    window->drag(CGPoint{100, 220}, CGPoint{100, 220 + bottom + 100}, 0.5, {}, 0.2);
    env.advance(1);
    EXPECT_EQ(box->contentOffset(), (CGPoint{0, 0})) << "no further than the start";
    window->drag(CGPoint{100, 300}, CGPoint{100, 260}, 0.5, {}, 0.2);
    env.advance(1);
    EXPECT_EQ(box->contentOffset(), (CGPoint{0, 40}));
    EXPECT_NE(ViewDump::dump(*box).find("offset=(0,40)"), std::string::npos) << ViewDump::dump(*box);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(take().empty());

    // Less text leaves no offset past its end.
    box->setText("short");
    EXPECT_EQ(box->contentOffset(), (CGPoint{0, 0}));
    // One that cannot be edited takes no typing, and scrolls over text set by code.
    box->isEditable = false;
    std::string lines;
    for (int line = 1; line <= 12; ++line) lines += "Line " + std::to_string(line) + "\n";
    box->setText(lines);
    window->tap(CGPoint{100, 270});
    EXPECT_TRUE(field->isFirstResponder());
    window->drag(CGPoint{100, 300}, CGPoint{100, 260}, 0.5, {}, 0.2);
    env.advance(1);
    EXPECT_EQ(box->contentOffset(), (CGPoint{0, 40}));
}

TEST_F(TouchTest, ATapOnARowSelectsItAndADragOverTheTableDoesNot) {
    struct Rows : UITableViewDataSource, UITableViewDelegate {
        std::vector<IndexPath> selected;
        int numberOfRows(UITableView&, int) override { return 30; }
        std::shared_ptr<UITableViewCell> cellForRow(UITableView&, const IndexPath&) override { return std::make_shared<UITableViewCell>(); }
        void didSelectRow(UITableView&, const IndexPath& path) override { selected.push_back(path); }
    };
    auto table = std::make_shared<UITableView>(CGRect(0, 100, 390, 440));
    auto rows = std::make_shared<Rows>();
    table->dataSource = rows;
    table->setDelegate(rows);
    table->reloadData();
    window->addSubview(table);

    window->tap(CGPoint{200, 100 + 44 * 2 + 20});
    EXPECT_EQ(rows->selected, std::vector<IndexPath>{(IndexPath{0, 2})});

    window->drag(CGPoint{200, 500}, CGPoint{200, 300}, 0.4);
    env.advance(0.4);
    EXPECT_EQ(table->contentOffset().y, 200);
    EXPECT_EQ(rows->selected.size(), 1u);
    // The scrolled table hit-tests the row now under the finger.
    window->tap(CGPoint{200, 100 + 10});
    EXPECT_EQ(rows->selected.back(), (IndexPath{0, 4}));
}

TEST_F(TouchTest, TabItemsAreTappedWhereTheyLieInEitherDirection) {
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({std::make_shared<UIViewController>(), std::make_shared<UIViewController>()});
    window->setRootViewController(tabs);
    window->layoutIfNeeded();
    auto bar = tabs->tabBar();
    double y = bar->frame().origin.y + 20;
    window->tap(CGPoint{300, y});
    EXPECT_EQ(tabs->selectedIndex(), 1);
    bar->setSemanticContentAttribute(UISemanticContentAttribute::forceRightToLeft);
    window->tap(CGPoint{300, y});
    EXPECT_EQ(tabs->selectedIndex(), 0) << "the first item lies on the right";
}

TEST_F(TouchTest, SwipeBackPopsFromTheLeadingEdgeWhenItsDelegateAgrees) {
    struct Refuser : UIGestureRecognizerDelegate {
        bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
    };
    auto nav = std::make_shared<UINavigationController>(std::make_shared<UIViewController>());
    window->setRootViewController(nav);
    // The pushed screen is a long list: its own pan sees the same finger.
    auto list = std::make_shared<UIViewController>();
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 0, 390, 844));
    scroll->contentSize = CGSize{390, 3000};
    list->view()->addSubview(scroll);
    nav->pushViewController(list, false);
    env.runUntilIdle();
    auto swipe = [&](double fromX, double toX) {
        window->drag(CGPoint{fromX, 400}, CGPoint{toX, 400}, 0.3, {}, 0.1);
        env.advance(1);
        return nav->viewControllers().size();
    };
    EXPECT_EQ(swipe(150, 390), 2u) << "not from the edge";
    EXPECT_EQ(swipe(5, 60), 2u) << "released too early";
    auto refuser = std::make_shared<Refuser>();
    nav->interactivePopGestureRecognizer()->delegate = refuser;
    EXPECT_EQ(swipe(5, 300), 2u);
    refuser.reset();
    EXPECT_EQ(swipe(5, 300), 1u);
    EXPECT_EQ(scroll->contentOffset(), (CGPoint{0, 0}));
}

TEST_F(TouchTest, AViewTouchedFromAGlobalTaskStopsTheProcess) {
    if (!MainThreadChecker::enabled) GTEST_SKIP() << "release builds leave the check out";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto label = std::make_shared<UILabel>(CGRect(0, 0, 100, 20));
    window->addSubview(label);
    DispatchQueue::main().async([label] { label->setText("on the main loop"); });
    env.runUntilIdle();
    EXPECT_EQ(label->text(), "on the main loop");
    EXPECT_DEATH(
        {
            DispatchQueue::global().async([label] { label->setText("from a global task"); });
            env.runUntilIdle();
        },
        "UILabel::setText called off the main loop");
}

TEST_F(TouchTest, ATransformedViewIsHitConvertedAndDumpedWhereItIsShown) {
    // A 200-wide host mirrored about its centre holds a box on its left
    // side, so the box shows (and is touched) on the right.
    auto host = std::make_shared<TrackingView>(CGRect(50, 100, 200, 100), journal);
    host->setTransform(CGAffineTransform::makeScale(-1, 1));
    auto box = std::make_shared<TrackingView>(CGRect(10, 10, 40, 40), journal);
    host->addSubview(box);
    window->addSubview(host);

    EXPECT_EQ(window->hitTest(CGPoint{80, 130}), host);      // where the box would be unmirrored
    EXPECT_EQ(window->hitTest(CGPoint{220, 130}), box);      // 50+200-10-40 .. 50+200-10
    EXPECT_EQ(window->convert(CGPoint{220, 130}, box.get()), (CGPoint{20, 20}));
    EXPECT_EQ(box->convert(CGPoint{0, 0}, window.get()), (CGPoint{240, 110}));

    // A finger moving right over the mirrored box moves left in its coordinates.
    auto touch = window->sendTouch(UITouchPhase::began, CGPoint{220, 130});
    window->sendTouch(UITouchPhase::moved, CGPoint{230, 130}, touch);
    window->sendTouch(UITouchPhase::ended, CGPoint{230, 130}, touch);
    EXPECT_EQ(take(), (std::vector<std::string>{"view.began 20,20", "view.moved 10,20", "view.ended 10,20"}));
    EXPECT_EQ(touch->previousLocation(box.get()).x, 10);

    // Mirrored twice reads the right way round again; a translation moves
    // the shown frame, not the layout frame.
    box->setTransform(CGAffineTransform::makeScale(-1, 1).translatedBy(5, 0));
    EXPECT_EQ(box->frame(), CGRect(10, 10, 40, 40));
    EXPECT_EQ(box->displayedFrame(), CGRect(5, 10, 40, 40));
    EXPECT_EQ(window->convert(CGPoint{225, 130}, box.get()), (CGPoint{20, 20}));
    EXPECT_EQ(window->convert(CGPoint{235, 130}, box.get()), (CGPoint{30, 20}));
    EXPECT_NE(ViewDump::dump(*host).find("  TrackingView frame=(5,10,40,40) transform=(-1,0,0,1,-5,0)"), std::string::npos)
        << ViewDump::dump(*host);
}
