/*
 * Runs the sign-in view model's Google path against an issuer and a scripted browser driven by
 * IssuerHarness, with the service scripted as in the other auth tests. The issuer starts once per
 * suite, while each case sets up and tears down its own browser state. signIn taps the button,
 * then polls the scheduler until the browser is idle and the overlay has gone up and down. The
 * tests then check the "auth.social" request, both error streams and the analytics events.
 */
#include "AuthFixture.h"
#include "Auth/AuthVM.h"
#include "platform/googlesignin/IssuerFixture.h"

namespace {

using Outcome = IssuerStandIn::Outcome;

// The sign-in model's Google road against the issuer stand-in, with the
// service scripted.
class GoogleSignInTest : public AuthTest {
protected:
    static void SetUpTestSuite() { IssuerHarness::start(); }
    static void TearDownTestSuite() { IssuerHarness::stop(); }
    void SetUp() override {
        AuthTest::SetUp();
        harness.setUpCase();
    }
    void TearDown() override {
        harness.tearDownCase();
        // Queued work is drained after the harness case ends and before the base fixture tears
        // down.
        env.runUntilIdle();
        AuthTest::TearDown();
    }

    // Taps the Google button and waits until the browser is done and the
    // sign-in has answered (the overlay went down).
    void signIn() {
        vm->googleAuth();
        // Two loading values mean the overlay went up and came down; the wait gives up after 10 s.
        ASSERT_TRUE(env.scheduler().waitUntil([&] { return harness.browser->idle() && loading.values.size() >= 2; }, 10.0));
        env.runUntilIdle();
    }

    IssuerHarness harness;
    std::shared_ptr<AuthVM> vm = std::make_shared<AuthVM>(service.engine());
    Recorded<bool> loading{vm->loading};
    Recorded<std::string> errors{vm->error};
    Recorded<std::string> socialErrors{vm->socialError};
};

TEST_F(GoogleSignInTest, TheProfileEmailAndIDTokenGoToTheService) {
    signIn();
    // The final true is the overlay raised again for the "auth.social" request, which is left
    // unanswered.
    EXPECT_EQ(loading.values, (std::vector{true, false, true}));
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.social"});
    EXPECT_EQ(service.field(0, "social"), "gl");
    EXPECT_EQ(service.field(0, "user_email"), "walker@corvel.test");
    // auth_id is an ID token that the issuer maps back to its profile email; value_or("") turns a
    // missing field into an empty string for the lookup.
    EXPECT_EQ(IssuerHarness::issuer().emailForIDToken(service.field(0, "auth_id").value_or("")), "walker@corvel.test");
    EXPECT_FALSE(service.field(0, "auth_code"));
}

TEST_F(GoogleSignInTest, AnswersWithoutEmailOrIDTokenShowTheErrorAndCancelShowsNothing) {
    struct Case {
        Outcome outcome;
        bool shown;
    };
    // A missing email or ID token shows needEmailText, while a cancel shows nothing and logs no
    // event.
    for (const auto& c : {Case{Outcome::noEmail, true}, Case{Outcome::noIDToken, true}, Case{Outcome::userCancels, false}}) {
        SCOPED_TRACE(static_cast<int>(c.outcome));
        IssuerHarness::issuer().setOutcome(c.outcome);
        loading.values.clear();
        socialErrors.values.clear();
        AnalyticsClient::shared().recorder().clear();
        signIn();
        EXPECT_EQ(loading.values, (std::vector{true, false}));
        EXPECT_TRUE(service.calls.empty());
        EXPECT_TRUE(errors.values.empty());
        if (!c.shown) {
            EXPECT_TRUE(socialErrors.values.empty());
            EXPECT_TRUE(events().empty());
            // The cancel case stops here, since it has no error text or event to check.
            continue;
        }
        EXPECT_EQ(socialErrors.values, std::vector<std::string>{needEmailText});
        ASSERT_EQ(events(), std::vector<std::string>{"auth.event.social_error"});
        EXPECT_EQ(AnalyticsClient::shared().recorder().events()[0].properties, (nlohmann::json{{"error_social", "google"}}));
    }
}

TEST_F(GoogleSignInTest, ABrowserThatCannotBeOpenedIsAFailedSignInTheScreenSays) {
    // With starts false, the browser fails to open and no request is ever made.
    harness.browser->starts = false;
    signIn();
    EXPECT_EQ(loading.values, (std::vector{true, false}));
    ASSERT_EQ(socialErrors.values.size(), 1u);
    EXPECT_EQ(socialErrors.values[0], "The browser could not be opened. Set a default web browser and try again.");
    EXPECT_TRUE(errors.values.empty());
    EXPECT_TRUE(service.calls.empty());
    ASSERT_EQ(events(), std::vector<std::string>{"auth.event.social_error"});
    EXPECT_EQ(AnalyticsClient::shared().recorder().events()[0].properties, (nlohmann::json{{"error_social", "google"}}));
}

TEST_F(GoogleSignInTest, ASignInStillWaitingForItsBrowserEndsWithTheModel) {
    // With follows false, the browser opens but does not follow the redirect until visit is
    // called.
    harness.browser->follows = false;
    vm->googleAuth();
    env.runUntilIdle();
    vm.reset();
    // The browser comes back too late: nobody listens any more.
    harness.browser->visit(harness.browser->opened.at(0));
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return harness.browser->idle(); }, 10.0));
    EXPECT_EQ(harness.browser->redirects.size(), 1u);
    // The single redirect gets no successful answer, because the model that would take it is gone;
    // the page is printed on failure.
    EXPECT_FALSE(harness.browser->lastStatus) << harness.browser->lastPage;
}

}  // namespace
