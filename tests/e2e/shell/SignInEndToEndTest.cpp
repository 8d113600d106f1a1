// The sign-in screens of the running app where a user's timing meets the
// service's and the browser's: a sign-in closed while its code is on the
// way, and a quit while a Google sign-in waits for the browser. The browser
// here only writes the address down, so a Google sign-in waits for a redirect
// that never comes.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "support/TextFiles.h"

class SignInEndToEndTest : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        opened = openerDirectory() / "opened.txt";
        useOpener("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
    }

    static void settle(ControlClient& client) {
        auto reply = client.request({{"cmd", "settle"}, {"timeout", 10}}, 20);
        ASSERT_TRUE(reply && reply->value("ok", false)) << client.lastError();
    }

    // From a first start to the sign-in screen, opened from the settings tab.
    void openSignIn(ControlClient& client) {
        ASSERT_NO_FATAL_FAILURE(passFirstStart(client));
        settle(client);
        ASSERT_TRUE(client.tapTab(1)) << client.lastError();
        ASSERT_TRUE(client.waitFor("settingsSignInButton", 15)) << client.lastError();
        settle(client);
        ASSERT_TRUE(client.tap("settingsSignInButton")) << client.lastError();
        ASSERT_TRUE(client.waitFor("authGoogleButton", 15)) << client.lastError();
        settle(client);
    }

    // The app started on a first start and driven to the sign-in screen.
    void startAtSignIn(std::unique_ptr<ChildProcess>& app, ControlClient& client) {
        app = startApp("app-output.txt");
        ASSERT_TRUE(app->started());
        ASSERT_TRUE(connectWhenListening(client, 30)) << readText(env.root() / "app-output.txt");
        openSignIn(client);
    }

    // SIGTERM and the window's close end the run loop as the control socket's quit does.
    void quitDuringGoogleSignIn(bool bySignal) {
        std::unique_ptr<ChildProcess> app;
        {
            ControlClient client;
            startAtSignIn(app, client);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(client.tap("authGoogleButton")) << client.lastError();
            ASSERT_TRUE(env.scheduler().waitUntil([&] { return readText(opened).find("redirect_uri=") != std::string::npos; }, 20))
                << "the browser was never opened";
            if (bySignal)
                app->signal(SIGTERM);
            else
                ASSERT_TRUE(client.quit()) << client.lastError();
        }
        EXPECT_EQ(app->exitStatus(60), 0);
        const auto output = readText(env.root() / "app-output.txt");
        for (const char* mark : sanitizerMarks) EXPECT_EQ(output.find(mark), std::string::npos) << mark << ":\n" << output;
    }

    std::filesystem::path opened;
};

// The shortest road to the code entry screen left on the window without its
// controller, covering the tab bar and deaf to its own buttons: the code's
// answer arrives while the closed sign-in screen slides away.
TEST_F(SignInEndToEndTest, ClosingTheSignInWhileTheCodeIsOnItsWayLeavesNothingBehind) {
    std::unique_ptr<ChildProcess> app;
    ControlClient client;
    startAtSignIn(app, client);
    if (HasFatalFailure()) return;

    service->fail("auth.start", ServiceStandIn::Failure::delay(60));
    ASSERT_TRUE(client.type("authEmailField", "reader@corvel.test")) << client.lastError();
    ASSERT_TRUE(client.tap("authSendCodeButton")) << client.lastError();
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return !service->requests("auth.start").empty(); }, 20));
    ASSERT_TRUE(client.tap("authCloseButton")) << client.lastError();
    // The answer goes now, well within the screen's slide.
    service->clearFailures();
    settle(client);

    const auto screen = client.dump().value_or("");
    EXPECT_EQ(screen.find("enterCodeView"), std::string::npos) << screen;
    EXPECT_TRUE(client.tapTab(0)) << client.lastError() << "\n" << screen;
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(60), 0);
}

TEST_F(SignInEndToEndTest, QuittingThroughTheControlSocketWhileTheBrowserIsOutEndsCleanly) { quitDuringGoogleSignIn(false); }

TEST_F(SignInEndToEndTest, SIGTERMWhileTheBrowserIsOutEndsCleanly) { quitDuringGoogleSignIn(true); }
