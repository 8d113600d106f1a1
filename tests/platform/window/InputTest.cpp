// The mouse, the wheel and the keyboard reach views as a finger and the
// phone's keyboard do.
#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIApplication.h"
#include "uikit/UIButton.h"
#include "uikit/UINavigationController.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UIScrollView.h"
#include "uikit/UITextField.h"
#include "uikit/UITextView.h"
#include "uikit/UIWindow.h"
#include "window/KeyboardInput.h"
#include "window/PointerInput.h"

namespace {
// Each case gets a fresh 393 x 852 window, made key in SetUp, with pointer and keyboard input
// bound to it. The optional desktop string stands in for the desktop's clipboard.
class InputTest : public CorvelTest {
protected:
    void SetUp() override { window->makeKeyAndVisible(); }
    void TearDown() override {
        // The application and the general pasteboard are reset so that the key window and copied
        // text do not carry into the next case.
        UIApplication::shared().reset();
        UIPasteboard::general().string.reset();
    }
    std::shared_ptr<UIButton> button(const std::string& name, const CGRect& frame, UIView* parent = nullptr) {
        auto button = std::make_shared<UIButton>(frame);
        button->accessibilityIdentifier = name;
        // Each touch up inside appends the button's name, so taps lists which buttons fired and in
        // what order.
        button->addAction([this, name](UIControl&) { taps.push_back(name); }, UIControlEventTouchUpInside);
        (parent ? parent : window.get())->addSubview(button);
        return button;
    }
    std::shared_ptr<UITextField> field(const CGRect& frame) {
        auto field = std::make_shared<UITextField>(frame);
        window->addSubview(field);
        return field;
    }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 393, 852));
    PointerInput pointer{window};
    std::optional<std::string> desktop;
    // The keyboard reads and writes the desktop clipboard through these two lambdas, both on the
    // fixture's desktop field.
    KeyboardInput keyboard{window, {[this] { return desktop; }, [this](const std::string& text) { desktop = text; }}};
    std::vector<std::string> taps;
};
}  // namespace

TEST_F(InputTest, AClickIsATapAndADragOffTheButtonIsNot) {
    button("ok", CGRect(20, 100, 100, 44));
    pointer.pointerDown({50, 120});
    // Press and release both fall inside the frame (x 20..120, y 100..144), so this is a tap.
    pointer.pointerUp({50, 120});
    EXPECT_EQ(taps, std::vector<std::string>{"ok"});
    pointer.pointerDown({50, 120});
    pointer.pointerMove({300, 500});
    // The release at (300, 500) is outside the button, so touch up inside does not fire.
    pointer.pointerUp({300, 500});
    EXPECT_EQ(taps, std::vector<std::string>{"ok"});
    // A press whose release went to another window, told by the next press
    // or by the desktop: that touch is taken back, never a tap, and the
    // next press is a click of its own.
    pointer.pointerDown({50, 120});
    // The list is copied while the first press is held, so its phase can still be read after the
    // second press.
    const auto held = window->activeTouches();
    pointer.pointerDown({50, 120});
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0]->phase(), UITouchPhase::cancelled) << "the first press was not taken back";
    // Only the touch of the second press remains active.
    EXPECT_EQ(window->activeTouches().size(), 1u);
    pointer.pointerUp({50, 120});
    EXPECT_EQ(taps, (std::vector<std::string>{"ok", "ok"})) << "a lost release tapped, or the click after it was lost";
    pointer.pointerDown({50, 120});
    // pointerLost cancels the held touch, so the release that follows has no touch to end.
    pointer.pointerLost();
    pointer.pointerUp({50, 120});
    EXPECT_EQ(taps, (std::vector<std::string>{"ok", "ok"})) << "a lost release tapped";
    // taps is reset to one entry so the finger case below must add exactly one more.
    taps = {"ok"};
    // Touchscreen fingers are fingers too.
    pointer.fingerDown(7, {50, 120});
    // Finger 7's down and up pair up as one touch, just as a press and release do.
    pointer.fingerUp(7, {50, 120});
    EXPECT_EQ(taps, (std::vector<std::string>{"ok", "ok"}));
}

TEST_F(InputTest, TheWheelStrokesTheScrollViewUnderThePointerAndNeverTaps) {
    auto scroll = std::make_shared<UIScrollView>(CGRect(0, 100, 393, 400));
    scroll->contentSize = CGSize{393, 2000};
    window->addSubview(scroll);
    button("row", CGRect(0, 0, 393, 60), scroll.get());

    // Three notches down: the content moves up by the finger's travel.
    for (int notch = 0; notch < 3; ++notch) {
        // A negative y delta moves the content up. Three notches of 40 give an offset near 120.
        pointer.wheel({200, 130}, {0, -40}, CACurrentMediaTime());
        env.advance(0.02);
    }
    // While the wheel strokes, a lift time is pending.
    ASSERT_TRUE(pointer.wheelLiftTime());
    env.advance(PointerInput::wheelRest);
    // Once wheelRest has passed, lifting the resting wheel ends the stroke and clears the pending
    // lift.
    pointer.liftRestingWheel(CACurrentMediaTime());
    EXPECT_FALSE(pointer.wheelLiftTime());
    EXPECT_NEAR(scroll->contentOffset().y, 120, 1);
    EXPECT_EQ(taps, std::vector<std::string>{}) << "a stroke that began on the row is no tap";

    // A nudge too small to pan is taken back, not tapped.
    scroll->setContentOffset({0, 0});
    // A 4-point stroke is below what pans, so it ends without moving the content or tapping.
    pointer.wheel({200, 130}, {0, -4}, CACurrentMediaTime());
    env.advance(1);
    pointer.liftRestingWheel(CACurrentMediaTime());
    EXPECT_EQ(taps, std::vector<std::string>{});
    EXPECT_EQ(scroll->contentOffset().y, 0);

    // Outside any scroll view the wheel does nothing.
    pointer.wheel({200, 700}, {0, -40}, CACurrentMediaTime());
    // y 700 is below the scroll view, which spans y 100..500 in the window, so no stroke starts.
    EXPECT_FALSE(pointer.wheelLiftTime());

    // The wheel turned while the button is held: the held button is the one
    // finger on the screen, so press, wheel and release stay one touch.
    pointer.pointerDown({200, 130});
    for (int notch = 0; notch < 3; ++notch) {
        pointer.wheel({200, 130}, {0, -40}, CACurrentMediaTime());
        env.advance(0.02);
    }
    EXPECT_FALSE(pointer.wheelLiftTime()) << "the wheel started a second finger";
    pointer.pointerUp({200, 130});
    env.advance(1);
    pointer.liftRestingWheel(CACurrentMediaTime());
    // With the button held, the wheel does not pan, so the offset stays 0.
    EXPECT_EQ(scroll->contentOffset().y, 0);
    // The row spans y 100..160 in the window, so the press and release at y 130 tap it.
    EXPECT_EQ(taps, std::vector<std::string>{"row"}) << "the click under the wheel is a tap";
}

TEST_F(InputTest, KeysTypeIntoTheFocusedFieldAndTabMovesOn) {
    auto first = field(CGRect(20, 100, 300, 40));
    auto second = field(CGRect(20, 200, 300, 40));
    auto third = field(CGRect(20, 300, 300, 40));
    // With no first responder, typed text is dropped.
    keyboard.text("lost");
    EXPECT_EQ(first->text(), "") << "no field has the focus";
    // Tab with no focus goes to the first field.
    keyboard.key(WindowKey::tab, false);
    EXPECT_TRUE(first->isFirstResponder());
    keyboard.text("سلام");  // composed text arrives whole, right to left included
    keyboard.text("!");
    // Backspace removes only the "!" and leaves the Arabic text whole.
    keyboard.key(WindowKey::backspace, false);
    EXPECT_EQ(first->text(), "سلام");
    keyboard.key(WindowKey::tab, false);
    EXPECT_TRUE(second->isFirstResponder());
    keyboard.key(WindowKey::tab, true);
    EXPECT_TRUE(first->isFirstResponder()) << "Shift+Tab goes back";
    keyboard.key(WindowKey::tab, true);
    EXPECT_TRUE(third->isFirstResponder()) << "Shift+Tab from the first wraps to the last";

    // A field covered by another view cannot be reached.
    auto cover = std::make_shared<UIView>(CGRect(0, 180, 393, 100));
    // The cover spans y 180..280 and hides the second field (y 200..240), so Tab from the third
    // wraps past it to the first.
    window->addSubview(cover);
    keyboard.key(WindowKey::tab, false);
    EXPECT_TRUE(first->isFirstResponder());

    int returns = 0;
    first->addAction([&](UIControl&) { ++returns; }, UIControlEventEditingDidEndOnExit);
    // In a text field, Enter ends editing on exit and fires that action once.
    keyboard.key(WindowKey::enter, false);
    EXPECT_EQ(returns, 1);
}

TEST_F(InputTest, TheClipboardIsTheDesktops) {
    auto entry = field(CGRect(20, 100, 300, 40));
    entry->becomeFirstResponder();
    desktop = "4821";
    // Paste puts the desktop's text into the focused field.
    keyboard.key(WindowKey::paste, false);
    EXPECT_EQ(entry->text(), "4821");
    keyboard.key(WindowKey::copy, false);
    EXPECT_EQ(desktop, "4821");
    // Once the field holds a secret, copy must leave the desktop clipboard as it was.
    entry->isSecureTextEntry = true;
    desktop = "other";
    keyboard.key(WindowKey::copy, false);
    EXPECT_EQ(desktop, "other") << "a secret is never copied";

    auto box = std::make_shared<UITextView>(CGRect(20, 200, 300, 100));
    window->addSubview(box);
    box->becomeFirstResponder();
    keyboard.text("Hello");
    keyboard.key(WindowKey::backspace, false);
    keyboard.key(WindowKey::enter, false);
    // In a text view, backspace removes the "o" and Enter inserts a newline instead of ending
    // editing.
    EXPECT_EQ(box->text(), "Hell\n");
}

TEST_F(InputTest, EscapeCancelsTheAlertClosesTheScreenOrGoesBack) {
    auto root = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>(root);
    window->setRootViewController(navigation);
    auto pushed = std::make_shared<UIViewController>();
    navigation->pushViewController(pushed, false);
    env.advance(1);

    // A presented screen with a close button: Escape taps it.
    auto sheet = std::make_shared<UIViewController>();
    navigation->present(sheet, false);
    env.advance(1);
    // The action holds the sheet weakly, so a button inside the sheet's own view does not keep the
    // sheet alive.
    button("sheetCloseButton", CGRect(340, 60, 44, 44), sheet->view().get())->addAction(
        [weak = std::weak_ptr<UIViewController>(sheet)](UIControl&) {
            if (auto sheet = weak.lock()) sheet->dismiss(false);
        },
        UIControlEventTouchUpInside);
    // Escape taps the presented sheet's close button, which records its name and dismisses the
    // sheet.
    keyboard.key(WindowKey::escape, false);
    env.advance(1);
    EXPECT_EQ(taps, std::vector<std::string>{"sheetCloseButton"});

    // An alert: its cancel action, else its only action, else none.
    struct Case {
        std::vector<std::pair<std::string, UIAlertActionStyle>> actions;
        std::vector<std::string> chosen;
    };
    // A cancel action wins whatever its position. A single action is chosen alone. Two default
    // actions give no choice, and the alert stays up.
    const std::vector<Case> cases{
        {{{"Log out", UIAlertActionStyle::destructive}, {"Cancel", UIAlertActionStyle::cancel}}, {"Cancel"}},
        {{{"Cancel", UIAlertActionStyle::cancel}, {"Save", UIAlertActionStyle::defaultStyle}}, {"Cancel"}},
        {{{"OK", UIAlertActionStyle::defaultStyle}}, {"OK"}},
        {{{"Yes", UIAlertActionStyle::defaultStyle}, {"No", UIAlertActionStyle::defaultStyle}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.actions.front().first);
        std::vector<std::string> chosen;
        auto alert = std::make_shared<UIAlertController>("Sure?", std::nullopt, UIAlertControllerStyle::alert);
        alert->addTextField();  // it has the focus, and Escape still reaches the alert
        for (const auto& [title, style] : c.actions)
            alert->addAction(std::make_shared<UIAlertAction>(title, style, [&chosen](UIAlertAction& a) { chosen.push_back(*a.title); }));
        navigation->present(alert, false);
        env.advance(1);
        keyboard.key(WindowKey::escape, false);
        env.advance(1);
        EXPECT_EQ(chosen, c.chosen);
        // The alert is still presented only when no action was chosen.
        EXPECT_EQ(navigation->presentedViewController() == alert, c.chosen.empty());
        // A remaining alert is dismissed so the next row presents onto a bare navigation
        // controller.
        if (navigation->presentedViewController()) navigation->dismiss(false);
        env.advance(1);
    }

    // Nothing presented: back, unless the screen refuses the swipe back.
    ASSERT_EQ(navigation->viewControllers().size(), 2u);
    keyboard.key(WindowKey::escape, false);
    env.advance(1);
    // With nothing presented, Escape pops the pushed screen.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    keyboard.key(WindowKey::escape, false);
    env.advance(1);
    // At the root there is nothing to pop, so Escape changes nothing.
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    navigation->pushViewController(std::make_shared<UIViewController>(), false);
    // With the swipe back disabled, Escape does not pop either.
    navigation->interactivePopGestureRecognizer()->isEnabled = false;
    keyboard.key(WindowKey::escape, false);
    env.advance(1);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}
