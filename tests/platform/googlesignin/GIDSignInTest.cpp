/*
 * Drives the shared GIDSignIn instance through sign-ins against the issuer and browser of the
 * IssuerTest fixture. start() asks for a sign-in and files each callback's answer in answers.
 * signIn() calls start() and waits on the test scheduler until one new answer has come and the
 * browser is idle. listening() probes a redirect address to see whether the loopback listener
 * still answers. Standard output is captured around each test so printed lines can be checked, and
 * tests that must act before the browser comes back turn browser().follows off and visit addresses
 * themselves.
 */
#include "IssuerFixture.h"
#include "foundation/StandardOutput.h"
#include "googlesignin/PKCE.h"
#include "support/TestEnvironment.h"

namespace {

using Outcome = IssuerStandIn::Outcome;

// What one callback passed; the tests expect exactly one of the two to be set.
struct Answer {
    std::optional<GIDSignInResult> result;
    std::optional<GIDSignInError> error;
};

class GIDSignInTest : public IssuerTest {
protected:
    void SetUp() override {
        IssuerTest::SetUp();
        StandardOutput::beginCapture();
    }
    // Capture ends after the base tear-down, so anything printed during that tear-down is captured
    // too.
    void TearDown() override {
        IssuerTest::TearDown();
        StandardOutput::endCapture();
    }

    // Starts a sign-in; its answer joins answers.
    void start() {
        GIDSignIn::sharedInstance().signIn([this](std::optional<GIDSignInResult> result, std::optional<GIDSignInError> error) {
            answers.push_back({std::move(result), std::move(error)});
        });
    }
    // Signs in and waits for the one answer.
    Answer signIn() {
        // answers may already hold earlier answers when signIn runs in a loop, so success is
        // growth by exactly one.
        const size_t before = answers.size();
        start();
        EXPECT_TRUE(env.scheduler().waitUntil([&] { return answers.size() > before && browser().idle(); }, 10.0));
        env.runUntilIdle();
        EXPECT_EQ(answers.size(), before + 1);
        // With no answer, an empty Answer is returned, so the callers' checks fail instead of
        // reading past the end.
        return answers.empty() ? Answer{} : answers.back();
    }
    // True when something still listens at the redirect address.
    bool listening(const std::string& redirectURI) {
        // Cleared first so that a status afterwards can only come from this visit; with no
        // listener, the visit gets none.
        browser().lastStatus.reset();
        browser().visit(redirectURI);
        EXPECT_TRUE(env.scheduler().waitUntil([&] { return browser().idle(); }, 10.0));
        return browser().lastStatus.has_value();
    }

    std::vector<Answer> answers;
};

TEST_F(GIDSignInTest, SignsInThroughTheBrowserWithPKCEAndAOneShotLoopbackListener) {
    const Answer answer = signIn();
    ASSERT_FALSE(answer.error) << answer.error->localizedDescription;
    ASSERT_TRUE(answer.result);
    const auto& user = answer.result->user;
    ASSERT_TRUE(user.profile && user.idToken);
    EXPECT_EQ(user.profile->email, "walker@corvel.test");
    EXPECT_EQ(user.userID, "108204991357924680135");
    EXPECT_EQ(issuer().emailForIDToken(user.idToken->tokenString), "walker@corvel.test");

    // What went to the browser: a code request bound to a loopback address,
    // with an S256 challenge, never the verifier.
    ASSERT_EQ(browser().opened.size(), 1u);
    auto asked = urlQuery(browser().opened[0]);
    EXPECT_EQ(browser().opened[0].rfind(issuer().authorizationURL() + "?", 0), 0u);
    EXPECT_EQ(asked["response_type"], "code");
    EXPECT_EQ(asked["client_id"], IssuerHarness::clientID);
    EXPECT_EQ(asked["scope"], "openid email");
    EXPECT_EQ(asked["code_challenge_method"], "S256");
    EXPECT_EQ(asked["redirect_uri"].rfind("http://127.0.0.1:", 0), 0u);
    EXPECT_FALSE(asked["state"].empty());

    // The exchange carried the verifier behind that challenge.
    const auto exchange = issuer().tokenRequests().back();
    EXPECT_EQ(exchange.status, 200);
    auto sent = exchange.fields;
    // The browser saw only the challenge, which must be the S256 transform of the verifier sent in
    // the exchange.
    EXPECT_EQ(PKCE::challengeFor(sent["code_verifier"]), asked["code_challenge"]);
    EXPECT_EQ(sent["redirect_uri"], asked["redirect_uri"]);
    EXPECT_EQ(browser().lastStatus, 200);
    EXPECT_NE(browser().lastPage.find("Signed in"), std::string::npos);

    // The listener took its one redirect and is gone; nothing was printed.
    EXPECT_FALSE(listening(asked["redirect_uri"]));
    // Neither the ID token nor the authorization code may appear in any printed line.
    for (const auto& line : StandardOutput::captured()) {
        EXPECT_EQ(line.find(user.idToken->tokenString), std::string::npos) << line;
        EXPECT_EQ(line.find(sent["code"]), std::string::npos) << line;
    }
}

TEST_F(GIDSignInTest, IssuerOutcomes) {
    struct Case {
        Outcome outcome;
        bool error;
        GIDSignInErrorCode code;
        bool idToken;
        bool profile;
    };
    // A cancel is an error. Without an ID token the sign-in still succeeds, with neither token nor
    // profile; without an email it has a token but no profile. The code field is unused in rows
    // without an error.
    const Case cases[] = {
        {Outcome::userCancels, true, GIDSignInErrorCode::canceled, false, false},
        {Outcome::noIDToken, false, {}, false, false},
        {Outcome::noEmail, false, {}, true, false},
    };
    for (const auto& c : cases) {
        issuer().setOutcome(c.outcome);
        const Answer answer = signIn();
        SCOPED_TRACE(static_cast<int>(c.outcome));
        ASSERT_EQ(answer.error.has_value(), c.error);
        ASSERT_EQ(answer.result.has_value(), !c.error);
        if (c.error) {
            EXPECT_EQ(answer.error->code, c.code);
            continue;
        }
        EXPECT_EQ(answer.result->user.idToken.has_value(), c.idToken);
        EXPECT_EQ(answer.result->user.profile.has_value(), c.profile);
    }
}

TEST_F(GIDSignInTest, AStrayRequestAtTheListenerChangesNothing) {
    // With follows off, the browser only records the URL it is sent, so the test reaches the
    // listener before any redirect does.
    browser().follows = false;
    const size_t exchanges = issuer().tokenRequests().size();
    start();
    env.runUntilIdle();
    ASSERT_EQ(browser().opened.size(), 1u);
    const auto asked = urlQuery(browser().opened[0]);
    const std::string redirect = asked.at("redirect_uri");

    // Another page on this machine guessing at the listener.
    browser().visit(redirect + "?code=forged&state=not-the-state");
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return browser().idle(); }, 10.0));
    env.runUntilIdle();
    // The wrong state gets 400, no answer and no token exchange, and the listener stays up for the
    // real redirect.
    EXPECT_EQ(browser().lastStatus, 400);
    EXPECT_TRUE(answers.empty());
    EXPECT_EQ(issuer().tokenRequests().size(), exchanges);

    // The real browser then comes back and the sign-in completes.
    browser().visit(browser().opened[0]);
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return !answers.empty() && browser().idle(); }, 10.0));
    ASSERT_TRUE(answers[0].result && answers[0].result->user.profile);
}

TEST_F(GIDSignInTest, ABrowserThatNeverComesBackEndsTheSignInAfterFiveMinutes) {
    browser().follows = false;
    start();
    env.runUntilIdle();
    const std::string redirect = urlQuery(browser().opened.at(0)).at("redirect_uri");
    // At 299 seconds the sign-in is still waiting and the listener answers; the next second brings
    // a single error and closes the listener.
    env.advance(299);
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(listening(redirect));
    env.advance(1);
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0].error);
    EXPECT_FALSE(answers[0].result);
    EXPECT_FALSE(listening(redirect));
}

TEST_F(GIDSignInTest, ASecondSignInCancelsTheFirst) {
    browser().follows = false;
    start();
    env.runUntilIdle();
    // Only the second sign-in's browser follows through; the first sign-in answers first, with
    // canceled.
    browser().follows = true;
    start();
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return answers.size() == 2 && browser().idle(); }, 10.0));
    ASSERT_TRUE(answers[0].error);
    EXPECT_EQ(answers[0].error->code, GIDSignInErrorCode::canceled);
    EXPECT_TRUE(answers[1].result && answers[1].result->user.profile);
}

TEST_F(GIDSignInTest, UnusableSettingsOrARefusedExchangeAnswerWithAnError) {
    const std::string auth = issuer().authorizationURL();
    const std::string token = issuer().tokenURL();
    // The first three are refused before the browser opens, as the final count shows; the last
    // reaches the browser and is refused at the exchange. Each answers with the unknown code.
    const GIDConfiguration configurations[] = {
        {IssuerHarness::clientID, "http://127.0.0.1:1/o/oauth2/v2/auth", token},  // the code would travel in the clear
        {IssuerHarness::clientID, auth, "http://127.0.0.1:1/token"},
        {"", auth, token},
        {IssuerHarness::clientID, auth, token + "-missing"},  // the exchange gets a 404
    };
    for (const auto& configuration : configurations) {
        SCOPED_TRACE(configuration.tokenEndpoint);
        GIDSignIn::sharedInstance().setConfiguration(configuration);
        const Answer answer = signIn();
        EXPECT_FALSE(answer.result);
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->code, GIDSignInErrorCode::unknown);
    }
    EXPECT_EQ(browser().opened.size(), 1u) << "only the usable settings reach the browser";
}

}  // namespace
