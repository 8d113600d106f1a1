/*
 * Renders the connect control on its own in a 340 by 200 root filled with the named background
 * colour, for snapshots. Each case sets the app language, puts the control into a state through
 * statusAnimation and advances the test clock. It then strips the remaining layer animations, so
 * the picture shows no animation still running. Mirroring flips the control across with an x scale
 * of -1. The constructor and the destructor both reset the application and the screen.
 */
#include <gtest/gtest.h>

#include "Shell/ShellRegistration.h"
#include "Main/StatusVPNView.h"
#include "Storage/UserDefaultsHelper.h"
#include "snapshot/SnapshotTester.h"
#include "support/TestEnvironment.h"
#include "uikit/UIApplication.h"
#include "uikit/UIScreen.h"
#include "uikit/UIWindow.h"

// The connect switch at rest off, connecting with its cancel button, at rest
// on, and connecting mirrored for Persian, on the app's background.
class StatusVPNSnapshotTest : public CorvelTest {
protected:
    StatusVPNSnapshotTest() {
        // Shell UI and rendering are registered so the control draws with the app's real look.
        registerShellUI();
        registerShellRendering();
        UIApplication::shared().reset();
        UIScreen::main().reset();
    }
    ~StatusVPNSnapshotTest() override {
        UIApplication::shared().reset();
        UIScreen::main().reset();
    }

    std::shared_ptr<UIView> showControl(StatusVPN state, bool mirrored) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 340, 200));
        root->setBackgroundColor(UIColor::named("Background"));
        auto control = StatusVPNView::create(CGRect(20, 15, 300, 170));
        if (mirrored) control->setTransform(CGAffineTransform::makeScale(-1, 1));
        root->addSubview(control);
        root->layoutIfNeeded();
        // The cancel title is set after layout and only when the control has a cancel view; the
        // mirrored case gets the Persian word.
        if (auto cancel = control->cancelView.lock()) cancel->setTitle(mirrored ? "لغو" : "Cancel");
        control->statusAnimation.accept(state);
        // Far enough into each state that its animations have settled.
        env.advance(state == StatusVPN::loading ? 0.3 : 5);
        // Only the root's layer and the content view's direct subviews are stripped of animations.
        root->layer().removeAllAnimations();
        for (auto& view : control->contentView->subviews()) view->layer().removeAllAnimations();
        return root;
    }

    SnapshotTester snapshots;
};

TEST_F(StatusVPNSnapshotTest, OffConnectingOnAndMirrored) {
    struct Case {
        StatusVPN state;
        bool mirrored;
        const char* name;
    };
    for (const auto& c : {Case{StatusVPN::disabled, false, "status_vpn_off"}, Case{StatusVPN::loading, false, "status_vpn_connecting"},
                          Case{StatusVPN::enabled, false, "status_vpn_on"}, Case{StatusVPN::loading, true, "status_vpn_connecting_fa"}}) {
        // The language is set before the control is built.
        UserDefaultsHelper::shared().setAppLanguage(c.mirrored ? "fa" : "en");
        EXPECT_TRUE(snapshots.verify(*showControl(c.state, c.mirrored), c.name));
    }
}
