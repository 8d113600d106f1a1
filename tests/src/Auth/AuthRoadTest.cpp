/*
 * Runs the sign-in flows end to end against the service and issuer fixtures: e-mail code, Google,
 * and a Google sign-in with a token the issuer did not give for that e-mail. The suite starts the
 * issuer once and points the service's Google ID token check at it. After each successful flow,
 * expectNowhere searches printed lines, the app log and the analytics file for every secret that
 * was exchanged.
 */
#include <fstream>
#include <sstream>

#include "API/Models/UserDefaultsCodable.h"
#include "Auth/AuthVM.h"
#include "Auth/EnterCodeVM.h"
#include "AuthFixture.h"
#include "analytics/AnalyticsClient.h"
#include "platform/googlesignin/IssuerFixture.h"
#include "src/API/APIFixture.h"

namespace {

// Sign-in roads against the strict stand-ins: the service checks the
// verification and the code, the issuer the PKCE exchange, and the service
// takes a Google sign-in only with an ID token the issuer gave for that
// e-mail. Nothing secret may reach a log line, standard output or analytics.
class AuthRoadTest : public APITest {
protected:
    // The service accepts this value as the mailed code; SetUpTestSuite registers it.
    static constexpr const char* mailedCode = "QZ7XK2";

    static void SetUpTestSuite() {
        ServiceFixture::SetUpTestSuite();
        // Order matters: the service fixture starts first, then the issuer, then the checks that
        // use the issuer. TearDownTestSuite undoes these steps in reverse.
        IssuerHarness::start(stateDir());
        service()->catalog().setGoogleIDTokenCheck(
            [](const std::string& token) { return IssuerHarness::issuer().emailForIDToken(token); });
        service()->catalog().setVerificationCode(mailedCode);
    }
    static void TearDownTestSuite() {
        // Cleared first so no check refers to the issuer once it is stopped.
        service()->catalog().setGoogleIDTokenCheck(nullptr);
        IssuerHarness::stop();
        ServiceFixture::TearDownTestSuite();
    }
    void SetUp() override {
        APITest::SetUp();
        harness.setUpCase();
    }
    void TearDown() override {
        harness.tearDownCase();
        env.runUntilIdle();
        APITest::TearDown();
    }

    // Every place a secret could leak to: printed lines, the app's log, the analytics file.
    void expectNowhere(const std::string& secret) {
        // find with an empty string matches at 0 in any text, so an empty secret is refused up
        // front.
        ASSERT_FALSE(secret.empty());
        for (const auto& line : StandardOutput::captured()) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        EXPECT_EQ(logText().find(secret), std::string::npos);
        // The analytics file is read whole into one string before searching it.
        std::ifstream analytics(AnalyticsClient::shared().file());
        std::ostringstream text;
        text << analytics.rdbuf();
        EXPECT_EQ(text.str().find(secret), std::string::npos);
    }

    IssuerHarness harness;
};

TEST_F(AuthRoadTest, EmailCode) {
    auto auth = std::make_shared<AuthVM>();
    Recorded<bool> sent{auth->success};
    auth->sendCode("reader@corvel.test", 0);
    // waitFor polls until the send has answered; the code must be sent before it can be checked.
    ASSERT_TRUE(waitFor([&] { return !sent.values.empty(); }));

    auto entry = std::make_shared<EnterCodeVM>();
    Recorded<bool> signedIn{entry->success};
    Recorded<std::string> errors{entry->error};
    entry->checkCode(mailedCode, "reader@corvel.test", 0);
    ASSERT_TRUE(waitFor([&] { return !signedIn.values.empty() || !errors.values.empty(); }));
    ASSERT_TRUE(errors.values.empty()) << errors.values[0];

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_TRUE(settings.isAuthorized());
    const auto checks = service()->requests("auth.code");
    ASSERT_EQ(checks.size(), 1u);
    EXPECT_TRUE(checks[0].signatureValid);
    // The verification token sent with the code check, the code itself and the issued user token
    // must all be absent from every output.
    expectNowhere(checks[0].fields.at("verification_token"));
    expectNowhere(mailedCode);
    const auto token = settings.userToken();
    ASSERT_TRUE(token);
    expectNowhere(*token);
}

TEST_F(AuthRoadTest, Google) {
    auto auth = std::make_shared<AuthVM>();
    Recorded<bool> signedIn{auth->successSocial};
    Recorded<std::string> errors{auth->error};
    auth->googleAuth();
    ASSERT_TRUE(waitFor([&] { return !signedIn.values.empty() || !errors.values.empty(); }));
    ASSERT_TRUE(errors.values.empty()) << errors.values[0];

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_TRUE(settings.isAuthorized());
    const auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    ASSERT_TRUE(cached && cached->user);
    EXPECT_EQ(cached->user->email, "walker@corvel.test");
    const auto social = service()->requests("auth.social");
    ASSERT_EQ(social.size(), 1u);
    expectNowhere(social[0].fields.at("auth_id"));
    // The authorization code the issuer received in its token exchange must not leak either.
    expectNowhere(IssuerHarness::issuer().tokenRequests().at(0).fields.at("code"));
    const auto token = settings.userToken();
    ASSERT_TRUE(token);
    expectNowhere(*token);
}

TEST_F(AuthRoadTest, TheServiceRefusesAGoogleSignInWithAnotherAccountsIDToken) {
    auto auth = std::make_shared<AuthVM>();
    Recorded<std::string> errors{auth->error};
    // Signs in directly with a token the issuer did not give for this e-mail; the service refuses
    // it and no user token is stored.
    auth->socialAuth("walker@corvel.test", "eyJhbGciOiJIUzI1NiJ9.e30.forged", AuthVM::socialGoogle, std::nullopt, 0);
    ASSERT_TRUE(waitFor([&] { return !errors.values.empty(); }));
    EXPECT_FALSE(UserDefaultsHelper::shared().userToken());
}

}  // namespace
