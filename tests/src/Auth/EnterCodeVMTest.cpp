/*
 * Drives the code-entry view model against a scripted service and records everything it publishes
 * on its loading, success and error streams. Each test calls checkCode, resendCode or sendNewCode,
 * then answers the pending request with succeed, reply or fail. It then reads back the requests
 * sent, the settings store, the keychain and the analytics events. SetUp seeds a verification id
 * and token because checkCode copies both into its "auth.code" request. Countdown tests move a
 * simulated clock with env.advance instead of waiting.
 */
#include "AuthFixture.h"
#include "Auth/EnterCodeVM.h"

namespace {

class EnterCodeVMTest : public AuthTest {
protected:
    // The base setup runs first so the shared settings store exists before the verification pair
    // is written into it.
    void SetUp() override {
        AuthTest::SetUp();
        auto& settings = UserDefaultsHelper::shared();
        settings.setVerificationId("v-1");
        settings.setVerificationToken("vt-secret");
    }
    // A complete "auth.code" answer; the "no user token" case below shows that leaving out
    // user_token makes the check fail.
    static nlohmann::json codeReply() {
        return {{"user_id", "u-7"}, {"user_token", "ut-secret-7"}, {"is_auth", true}, {"email", "walker@corvel.test"}};
    }

    std::shared_ptr<EnterCodeVM> vm = std::make_shared<EnterCodeVM>(service.engine());
    // The Recorded members subscribe when the fixture is built, so they capture every value the
    // model publishes from the first call of each test.
    Recorded<bool> loading{vm->loading};
    Recorded<bool> success{vm->success};
    Recorded<std::string> errors{vm->error};
};

TEST_F(EnterCodeVMTest, AnAcceptedCodeStoresTheUserThenCachesTheStartUpReply) {
    // The last argument is the attempt number; 0 marks a first try, and the fields checked below
    // come from the arguments and the seeded verification pair.
    vm->checkCode("1234", "walker@corvel.test", 0);
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.code"});
    EXPECT_EQ(service.field(0, "verification_code"), "1234");
    EXPECT_EQ(service.field(0, "verification_id"), "v-1");
    EXPECT_EQ(service.field(0, "verification_token"), "vt-secret");
    EXPECT_EQ(service.field(0, "user_email"), "walker@corvel.test");
    // Accepting the code stores the user and at once sends "load.main", checked below.
    service.succeed(codeReply());

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_EQ(settings.userId(), "u-7");
    EXPECT_EQ(settings.userToken(), "ut-secret-7");
    // userToken() still returns the token while the plain store has no entry for its key, so the
    // token is held in the keychain.
    EXPECT_FALSE(stored(settings.kUserToken));
    EXPECT_EQ(loading.values, std::vector{true}) << "the overlay stays up for \"load.main\"";
    ASSERT_EQ(service.methods(), (std::vector<std::string>{"auth.code", "load.main"}));
    EXPECT_EQ(service.calls[1].attempt, 0);

    // A retry answer carrying attempt 1 makes the model resend "load.main" with that number, so
    // calls[2] is the resend.
    service.reply(ApiResult::retry(1));
    EXPECT_EQ(service.calls.at(2).attempt, 1);
    service.succeed(mainReply(true));
    // Only once the start-up reply decodes does the overlay drop, success fire, the user count as
    // authorized and analytics learn the user id.
    EXPECT_EQ(loading.values, (std::vector{true, false}));
    EXPECT_EQ(success.values, std::vector{true});
    EXPECT_TRUE(settings.isAuthorized());
    EXPECT_EQ(AnalyticsClient::shared().userId(), "u-7");
    EXPECT_EQ(events(), std::vector<std::string>{"code.event.success"});
}

TEST_F(EnterCodeVMTest, CheckFailures) {
    struct Case {
        const char* name;
        std::vector<ApiResult> replies;  // "auth.code", then "load.main"
        std::string shown;
        bool storesUser;
    };
    // Only "wrong code" shows the server's own text; the rest show the generic one. storesUser is
    // true where the code was accepted but the start-up reply then failed, so the token is kept
    // even though the sign-in does not finish.
    const Case cases[] = {
        {"wrong code", {ApiResult::failure(RequestAppError::textError("Wrong code", 11))}, "Wrong code", false},
        {"no user token", {ApiResult::success({{"user_id", "u-7"}})}, "unknown Error", false},
        {"start-up reply fails", {ApiResult::success(codeReply()), ApiResult::failure(RequestAppError::textError("Busy", 2))},
         "unknown Error", true},
        {"start-up reply not decodable", {ApiResult::success(codeReply()), ApiResult::success({{"user", "x"}})}, "unknown Error",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The model is reused across cases, so shared state is reset here: the token so has_value
        // reflects this case alone, plus the recorded values and analytics.
        UserDefaultsHelper::shared().setUserToken(std::nullopt);
        loading.values.clear();
        errors.values.clear();
        AnalyticsClient::shared().recorder().clear();
        vm->checkCode("1234", "walker@corvel.test", 0);
        // Replies are consumed in order: the first answers "auth.code", the second answers the
        // "load.main" sent after an accepted code.
        for (const auto& reply : c.replies) service.reply(reply);
        EXPECT_EQ(loading.values, (std::vector{true, false}));
        EXPECT_EQ(errors.values, std::vector{c.shown});
        EXPECT_EQ(events().back(), "code.event.code_error");
        EXPECT_EQ(UserDefaultsHelper::shared().userToken().has_value(), c.storesUser);
    }
    // No case, not even those that stored the user, ever reports success.
    EXPECT_TRUE(success.values.empty());
}

// A keychain that cannot be reached is said as itself, never as a wrong code,
// and no user id is left stored without its token.
TEST_F(EnterCodeVMTest, AKeychainThatCannotBeReachedIsSaidNeverAWrongCode) {
    struct Case {
        const char* name;
        bool readsRefused;  // the keychain refuses from before the check on
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the verification token cannot be read", true, {}},
        {"the accepted user's token cannot be kept", false, {"auth.code"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh keychain per case, installed globally, keeps one case's armed failures from
        // reaching the next.
        auto keychain = std::make_shared<InMemoryKeychain>();
        Keychain::install(keychain);
        // The token is written before any failure is armed, so in the first case it is present but
        // unreadable.
        UserDefaultsHelper::shared().setVerificationToken("vt-secret");
        // Adds and updates fail in both cases, so the accepted user's token can never be kept;
        // with reads refused as well, checkCode cannot read the verification token and sends no
        // request at all.
        keychain->failAdds(errSecNotAvailable);
        keychain->failUpdates(errSecNotAvailable);
        if (c.readsRefused) keychain->failReads(errSecNotAvailable);
        // Drops requests and pending answers left by the previous case so methods() shows only
        // this case's traffic.
        service.calls.clear();
        service.waiting.clear();
        errors.values.clear();
        AnalyticsClient::shared().recorder().clear();
        vm->checkCode("1234", "walker@corvel.test", 0);
        // A request exists to answer only when reads work.
        if (!c.readsRefused) service.succeed(codeReply());
        EXPECT_EQ(service.methods(), c.sent);
        EXPECT_TRUE(saysKeychain(errors.values)) << testing::PrintToString(errors.values);
        EXPECT_EQ(events(), std::vector<std::string>{"code.event.code_error"});
        EXPECT_FALSE(UserDefaultsHelper::shared().userId());
    }
    EXPECT_TRUE(success.values.empty());
}

TEST_F(EnterCodeVMTest, ARetriedCheckSendsTheSameCode) {
    vm->checkCode("1234", "walker@corvel.test", 0);
    // retry(3) resends the same code with attempt 3, and loading goes true again without a false
    // in between.
    service.reply(ApiResult::retry(3));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].attempt, 3);
    EXPECT_EQ(service.field(1, "verification_code"), "1234");
    EXPECT_EQ(loading.values, (std::vector{true, true}));
}

TEST_F(EnterCodeVMTest, ResendReplacesTheVerificationOrShowsWhyNot) {
    vm->resendCode("walker@corvel.test", 0);
    EXPECT_EQ(service.methods(), std::vector<std::string>{"auth.start"});
    // An answer with both id and token replaces the stored verification pair.
    service.succeed({{"verification_id", "v-2"}, {"verification_token", "vt-2"}});
    EXPECT_EQ(UserDefaultsHelper::shared().verificationId(), "v-2");
    EXPECT_EQ(UserDefaultsHelper::shared().verificationToken(), "vt-2");
    EXPECT_TRUE(errors.values.empty());

    vm->resendCode("walker@corvel.test", 0);
    // An answer without a token is shown as the generic error and leaves the stored pair
    // untouched.
    service.succeed({{"verification_id", "v-3"}});
    vm->resendCode("walker@corvel.test", 0);
    service.fail(RequestAppError::textError("Too many codes", 4));
    EXPECT_EQ(errors.values, (std::vector<std::string>{"unknown Error", "Too many codes"}));
    EXPECT_EQ(UserDefaultsHelper::shared().verificationId(), "v-2") << "the last good verification stays";
    // Each of the three resends raised and then dropped the overlay once.
    EXPECT_EQ(loading.values, (std::vector{true, false, true, false, true, false}));

    // The cast assumes the installed keychain is an InMemoryKeychain; failing updates makes
    // storing the new token fail, so the error names the keychain and the old id stays.
    std::static_pointer_cast<InMemoryKeychain>(Keychain::current())->failUpdates(errSecNotAvailable);
    errors.values.clear();
    vm->resendCode("walker@corvel.test", 0);
    service.succeed({{"verification_id", "v-4"}, {"verification_token", "vt-4"}});
    EXPECT_TRUE(saysKeychain(errors.values)) << testing::PrintToString(errors.values);
    EXPECT_EQ(UserDefaultsHelper::shared().verificationId(), "v-2") << "an id never goes without its token";
}

TEST_F(EnterCodeVMTest, TheResendButtonCountsDownFrom59AndIsReadyAtTheSixtiethSecond) {
    Recorded<ResendButtonState> button{vm->resendButton};
    // The countdown starts however the request ends, as the failure below shows.
    vm->sendNewCode("walker@corvel.test");
    service.fail(RequestAppError::textError("Too many codes", 4));  // the lock holds all the same
    EXPECT_EQ(button.values.back(), (ResendButtonState{false, std::nullopt}));
    env.advance(0.99);
    EXPECT_EQ(button.values.back(), (ResendButtonState{false, std::nullopt})) << "the normal title for the first second";
    // Trace: the normal title holds for 0.99 s, 59 appears at exactly 1.0 s, 1 at 59 s, and the
    // button is ready at 60 s.
    env.advance(0.01);
    EXPECT_EQ(button.values.back(), (ResendButtonState{false, 59}));
    env.advance(58);
    EXPECT_EQ(button.values.back(), (ResendButtonState{false, 1}));
    env.advance(1);
    EXPECT_EQ(button.values.back(), (ResendButtonState{true, std::nullopt}));
    // The count is kept to prove that nothing more is published once the button is ready.
    const size_t shown = button.values.size();
    env.advance(5);
    EXPECT_EQ(button.values.size(), shown) << "the countdown has stopped";
    // The step after 1 goes straight to the ready state, so 0 is never shown.
    for (const auto& state : button.values) EXPECT_NE(state.secondsLeft, 0);
}

TEST_F(EnterCodeVMTest, ASecondCountdownStartsOverInsteadOfStacking) {
    vm->sendNewCode("walker@corvel.test");
    env.advance(10);
    // Restarting at 10 s gives 59 one second later (not 48) and the ready state 60 s after the
    // restart, at 70 s.
    vm->sendNewCode("walker@corvel.test");
    env.advance(1);
    EXPECT_EQ(vm->resendButton.value(), (ResendButtonState{false, 59}));
    env.advance(59);
    EXPECT_EQ(vm->resendButton.value(), (ResendButtonState{true, std::nullopt}));
}

TEST_F(EnterCodeVMTest, TheCountdownEndsWithItsModel) {
    vm->sendNewCode("walker@corvel.test");
    env.advance(3);
    // Destroying the model must leave no timer scheduled, as pendingCount checks below.
    vm.reset();
    env.advance(1);
    EXPECT_EQ(env.scheduler().pendingCount(), 0u) << "no timer keeps firing for a model that is gone";
}

}  // namespace
