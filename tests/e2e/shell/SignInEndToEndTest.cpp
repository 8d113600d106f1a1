// The sign-in screens of the running app where a user's timing meets the
// service's and the browser's: a sign-in closed while its code is on the
// way, and a quit while a Google sign-in waits for the browser. The browser
// here only writes the address down, so a Google sign-in waits for a redirect
// that never comes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "control/UnixSocket.h"
#include "support/ExitStop.h"
#include "support/HungUp.h"
#include "support/TextFiles.h"

class SignInEndToEndTest : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        opened = openerDirectory() / "opened.txt";
        useOpener("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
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

    // SIGTERM and the window's close end the run loop as the control socket's
    // quit does. The sign-in ends as cancelled, its listener closed as the
    // loop stops, before the control socket is: a browser's connection to it
    // ends first (left to the screen's model, it closed among the app's last
    // destructors). Held at its end, the app must have closed it.
    void quitDuringGoogleSignIn(bool bySignal) {
        std::unique_ptr<ChildProcess> app;
        std::optional<ExitStop> end;
        int browser = -1;
        int watch = -1;
        {
            ControlClient client;
            startAtSignIn(app, client);
            if (HasFatalFailure()) return;
            ASSERT_TRUE(client.tap("authGoogleButton")) << client.lastError();
            ASSERT_TRUE(env.scheduler().waitUntil([&] { return readText(opened).find("redirect_uri=") != std::string::npos; }, 20))
                << "the browser was never opened";
            browser = connectToListener();
            ASSERT_GE(browser, 0) << "no listener at the address the browser was given: " << readText(opened);
            watch = UnixSocket::connectTo(ControlServer::defaultSocketPath());
            ASSERT_GE(watch, 0);
#if !defined(__SANITIZE_ADDRESS__)
            end.emplace(app->pid());
            ASSERT_TRUE(end->tracing());
#endif
            if (bySignal)
                app->signal(SIGTERM);
            else
                ASSERT_TRUE(client.quit()) << client.lastError();
        }
        EXPECT_TRUE(hungUp(watch, 30000)) << "the control socket stayed open";
        EXPECT_TRUE(hungUp(browser, 0)) << "the sign-in's listener outlived the run loop";
        ::close(watch);
        ::close(browser);
        if (end) {
            ASSERT_TRUE(end->waitForEnd(60)) << "the app did not end";
            const int late = connectToListener();
            EXPECT_LT(late, 0) << "the sign-in's listener was still open as the app ended";
            if (late >= 0) ::close(late);
            end->release();
        }
        EXPECT_EQ(app->exitStatus(60), 0);
        const auto output = readText(env.root() / "app-output.txt");
        for (const char* mark : sanitizerMarks) EXPECT_EQ(output.find(mark), std::string::npos) << mark << ":\n" << output;
    }

    // A connection to the sign-in's loopback listener, at the address the
    // browser was given, as a browser's that has sent nothing yet; -1 when
    // nothing there takes it.
    int connectToListener() const {
        const auto text = readText(opened);
        const std::string marker = "redirect_uri=http%3A%2F%2F127.0.0.1%3A";
        const auto at = text.find(marker);
        if (at == std::string::npos) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::atoi(text.c_str() + at + marker.size())));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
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
