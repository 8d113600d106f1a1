/*
 * Tests a popup view controller that shows a title, a text and one button over the screen beneath
 * it. The fixture registers the app's UI and makes a host view controller the root of a key
 * window, so popups can be presented on the host with a fade. open builds the popup, presents it
 * and settles the environment. The second test taps each close control in turn and checks the
 * order: the action runs first, and the dismissal is queued and finishes later.
 */
#include <gtest/gtest.h>

#include "App/AppUIRegistration.h"
#include "App/ViewController.h"
#include "Settings/QuestionVC.h"
#include "appcontrol/AppControlTarget.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIWindow.h"

namespace {
class QuestionVCTest : public CorvelTest {
protected:
    QuestionVCTest() {
        registerAppUI();
        // The shared application is reset here and again in the destructor, so presentations from
        // one test cannot leak into the next.
        UIApplication::shared().reset();
        window->setRootViewController(host);
        window->makeKeyAndVisible();
    }
    ~QuestionVCTest() override { UIApplication::shared().reset(); }

    std::shared_ptr<QuestionVC> open(const std::string& title, const std::string& text, const std::string& button) {
        auto popup = std::make_shared<QuestionVC>(title, text, button);
        host->presentWithFade(popup);
        settle();
        return popup;
    }
    // Runs ready work, moves the clock on by one so timed steps such as the fade fall due, then
    // runs whatever those steps queued.
    void settle() {
        env.runUntilIdle();
        env.advance(1);
        env.runUntilIdle();
    }

    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    std::shared_ptr<ViewController> host = std::make_shared<ViewController>();
    AppControlTarget finger{[] {}};
};
}  // namespace

TEST_F(QuestionVCTest, ShowsItsTextsOverTheScreenBeneath) {
    auto popup = open("Only social networks", "Only their traffic goes through the tunnel.", "Got it");
    ASSERT_EQ(host->presentedViewController(), popup);
    EXPECT_EQ(popup->modalPresentationStyle, UIModalPresentationStyle::overFullScreen);
    EXPECT_EQ(popup->view()->backgroundColor(), UIColor::clear());
    EXPECT_EQ(popup->mainTextLabel.lock()->text(), "Only social networks");
    EXPECT_EQ(popup->subTextLabel.lock()->text(), "Only their traffic goes through the tunnel.");
    EXPECT_EQ(popup->actionButton.lock()->title(), "Got it");
}

TEST_F(QuestionVCTest, ButtonAndCloseControlBothCloseWithAFadeAndOnlyTheButtonRunsTheAction) {
    struct Case {
        const char* control;
        int actions;
    };
    // Both controls must dismiss the popup, but only the action button calls actionTap: once for
    // the button, zero times for the close control.
    for (const Case& c : {Case{"questionActionButton", 1}, Case{"questionCloseButton", 0}}) {
        SCOPED_TRACE(c.control);
        // Missing texts give empty labels; the popup still opens and closes.
        auto popup = open("", "", "");
        EXPECT_EQ(popup->mainTextLabel.lock()->text(), "");
        int actions = 0;
        bool presentedDuringAction = false;
        // Records each call and whether the popup was still presented at that moment, which shows
        // that the action runs before the dismissal.
        popup->actionTap = [&] {
            ++actions;
            presentedDuringAction = host->presentedViewController() == popup;
        };
        ASSERT_EQ(finger.tap(c.control), std::nullopt);
        EXPECT_EQ(actions, c.actions);
        EXPECT_EQ(presentedDuringAction, c.actions > 0) << "the action runs before the popup has gone";
        EXPECT_EQ(host->presentedViewController(), popup) << "the close runs later on the main queue";
        // Running the queue starts the deferred close, which puts a transition animation on the
        // window's layer; settle then lets it finish so nothing stays presented.
        env.runUntilIdle();
        EXPECT_TRUE(window->layer().animation(kCATransition)) << "a fade over the window";
        settle();
        EXPECT_EQ(host->presentedViewController(), nullptr);
        // Checking the count again after the close shows that the dismissal itself does not call
        // the action a second time.
        EXPECT_EQ(actions, c.actions);
    }
}
