/*
 * Unit tests of AuthVM over ScriptedService: sending the code, social sign-in, retries, failures,
 * an unreachable keychain, and Sign in with Apple through a scripted authorization agent. Each
 * case answers the model's requests by hand, in order. It then checks the streams recorded in
 * SetUp, the stored settings and keychain, and the analytics events. Social sign-in takes two
 * requests, auth.social and then load.main, and successSocial fires only after the second one
 * succeeds.
 */
#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "AuthFixture.h"
#include "Auth/AuthVM.h"
#include "Storage/KeychainAccess.h"
#include "Storage/KeychainService.h"
#include "authservices/ASAuthorizationAgent.h"

namespace {

class AuthVMTest : public AuthTest {
protected:
    void SetUp() override {
        AuthTest::SetUp();
        // The model is built on the scripted engine, so each of its requests waits for the test's
        // reply.
        vm = std::make_shared<AuthVM>(service.engine());
        // Recorders subscribe before any call, so they see every value the model sends.
        loading = std::make_unique<Recorded<bool>>(vm->loading);
        errors = std::make_unique<Recorded<std::string>>(vm->error);
        socialErrors = std::make_unique<Recorded<std::string>>(vm->socialError);
        sent = std::make_unique<Recorded<bool>>(vm->success);
        signedIn = std::make_unique<Recorded<bool>>(vm->successSocial);
    }

    static nlohmann::json socialReply() {
        return {{"user_id", "u-7"}, {"user_token", "ut-secret-7"}, {"is_auth", true}, {"email", "walker@corvel.test"},
                {"user_hash_id", "u-7"}};
    }

    std::shared_ptr<AuthVM> vm;
    std::unique_ptr<Recorded<bool>> loading, sent, signedIn;
    std::unique_ptr<Recorded<std::string>> errors, socialErrors;
};

TEST_F(AuthVMTest, SendCodeStoresTheVerificationAndTheTokenStaysInTheKeychain) {
    vm->sendCode(" Walker@corvel.test ", 0);
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.start"});
    EXPECT_EQ(service.field(0, "user_email"), " Walker@corvel.test ") << "sent exactly as typed";
    // The device id sent is the one the keychain service holds.
    EXPECT_EQ(service.field(0, "device_id"), KeychainService().getDeviceId());
    service.succeed({{"verification_id", "v-1"}, {"verification_token", "vt-secret"}});

    EXPECT_EQ(sent->values, std::vector{true});
    // loading goes true when the request starts and false when it is answered.
    EXPECT_EQ(loading->values, (std::vector{true, false}));
    auto& settings = UserDefaultsHelper::shared();
    EXPECT_EQ(settings.verificationId(), "v-1");
    EXPECT_EQ(settings.verificationToken(), "vt-secret");
    // The verification token reads back through the helper, yet has no key in the settings store.
    EXPECT_FALSE(stored(settings.kVerificationToken)) << "the token is not in the settings store";
    // A successful send records no analytics event.
    EXPECT_TRUE(events().empty());
}

TEST_F(AuthVMTest, SendCodeFailures) {
    struct Case {
        const char* name;
        ApiResult result;
        std::string shown;
    };
    // Each reply is either a service error or a success without a string verification_id. Every
    // case shows its text, records one email_error event and stores no id.
    const Case cases[] = {
        {"service error", ApiResult::failure(RequestAppError::textError("Wrong e-mail", 10)), "Wrong e-mail"},
        {"no verification id", ApiResult::success({{"verification_token", "vt"}}), "unknown Error"},
        {"id not a text", ApiResult::success({{"verification_id", 5}, {"verification_token", "vt"}}), "unknown Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        errors->values.clear();
        // The recorder is cleared each round so events() holds only this case's events.
        AnalyticsClient::shared().recorder().clear();
        vm->sendCode("walker@corvel.test", 0);
        service.reply(c.result);
        EXPECT_EQ(errors->values, std::vector{c.shown});
        EXPECT_EQ(events(), std::vector<std::string>{"auth.event.email_error"});
        EXPECT_FALSE(UserDefaultsHelper::shared().verificationId());
    }
    EXPECT_TRUE(sent->values.empty());
}

TEST_F(AuthVMTest, ARetrySendsTheSameRequestWithTheNextAttempt) {
    vm->sendCode("walker@corvel.test", 0);
    // A retry reply makes the model send the same request again with the attempt the retry names.
    // Here that is 2, so calls[1].attempt is 2.
    service.reply(ApiResult::retry(2));
    ASSERT_EQ(service.calls.size(), 2u);
    EXPECT_EQ(service.calls[1].attempt, 2);
    EXPECT_EQ(service.field(1, "user_email"), "walker@corvel.test");
    // The resent request raises loading again, and no error is shown for the retry.
    EXPECT_EQ(loading->values, (std::vector{true, false, true}));
    EXPECT_TRUE(errors->values.empty());
}

TEST_F(AuthVMTest, SocialSignInStoresTheUserThenCachesTheStartUpReply) {
    auto& settings = UserDefaultsHelper::shared();
    // A signed-out start-up reply is cached first so the test can see the signed-in user put into
    // it.
    const auto decoded = decodeModel<MainItem>(mainReply(false));
    ASSERT_TRUE(decoded);
    saveCodable(settings.userDefaults(), *decoded, settings.kUserSettings);
    vm->socialAuth("walker@corvel.test", "id-token", AuthVM::socialGoogle, std::nullopt, 0);
    // Google sign-in sends social "gl" with the ID token as auth_id and no auth_code.
    EXPECT_EQ(service.field(0, "social"), "gl");
    EXPECT_EQ(service.field(0, "auth_id"), "id-token");
    EXPECT_FALSE(service.field(0, "auth_code"));
    service.succeed(socialReply());

    // The user is stored and put into the cached reply before "load.main" answers.
    EXPECT_EQ(settings.userId(), "u-7");
    EXPECT_EQ(settings.userToken(), "ut-secret-7");
    // The user token reads back through the helper but has no key in the settings store.
    EXPECT_FALSE(stored(settings.kUserToken));
    EXPECT_TRUE(settings.isAuthorized());
    EXPECT_EQ(loading->values, (std::vector{true, false}));
    ASSERT_EQ(service.methods(), (std::vector<std::string>{"auth.social", "load.main"}));
    // Success waits for the load.main reply.
    EXPECT_TRUE(signedIn->values.empty());

    service.succeed(mainReply(true));
    EXPECT_EQ(signedIn->values, std::vector{true});
    EXPECT_EQ(events(), std::vector<std::string>{"auth.event.social_success"});
    // The analytics client takes the signed-in user's id.
    EXPECT_EQ(AnalyticsClient::shared().userId(), "u-7");
    const auto cached = loadCodable(settings.userDefaults(), settings.kUserSettings);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->device_token, "dt-1");
    EXPECT_EQ(loading->values.size(), 2u) << "no overlay for \"load.main\"";
}

TEST_F(AuthVMTest, ARetriedAppleSignInCarriesTheSameAuthorizationCode) {
    vm->socialAuth("a@privaterelay.test", "001.apple", AuthVM::socialApple, "code-1", 0);
    // Two retries give three calls with attempts 0, 1 and 2, and each carries the same auth_code
    // and auth_id.
    service.reply(ApiResult::retry(1));
    service.reply(ApiResult::retry(2));
    ASSERT_EQ(service.calls.size(), 3u);
    for (size_t call = 0; call < 3; ++call) {
        EXPECT_EQ(service.calls[call].attempt, static_cast<std::int64_t>(call));
        EXPECT_EQ(service.field(call, "auth_code"), "code-1");
        EXPECT_EQ(service.field(call, "auth_id"), "001.apple");
    }
}

TEST_F(AuthVMTest, SocialSignInFailures) {
    struct Case {
        const char* name;
        std::vector<ApiResult> replies;  // "auth.social", then "load.main"
        std::string shown;
        std::vector<std::string> events;
        bool storesUser;
    };
    // Before the user is accepted, a failure records email_error and stores nothing. Once
    // auth.social succeeds, the user stays stored and social_success is recorded, even if
    // load.main then fails or cannot be decoded.
    const Case cases[] = {
        {"service error", {ApiResult::failure(RequestAppError::textError("Try again later", 3))}, "Try again later",
         {"auth.event.email_error"}, false},
        {"no user token", {ApiResult::success({{"user_id", "u-7"}})}, "unknown Error", {"auth.event.email_error"}, false},
        {"user not decodable", {ApiResult::success({{"user_id", "u-7"}, {"user_token", "t"}, {"is_auth", "yes"}})},
         "unknown Error", {"auth.event.email_error"}, false},
        {"start-up reply fails",
         {ApiResult::success(socialReply()), ApiResult::failure(RequestAppError::parseError("bad", 0))}, "parse Error",
         {"auth.event.social_success"}, true},
        {"start-up reply not decodable", {ApiResult::success(socialReply()), ApiResult::success({{"user", 5}})},
         "unknown Error", {"auth.event.social_success"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // logout clears the user a previous case stored.
        UserDefaultsHelper::shared().logout();
        errors->values.clear();
        AnalyticsClient::shared().recorder().clear();
        vm->socialAuth("walker@corvel.test", "id-token", AuthVM::socialGoogle, std::nullopt, 0);
        for (const auto& reply : c.replies) service.reply(reply);
        EXPECT_EQ(errors->values, std::vector{c.shown});
        EXPECT_EQ(events(), c.events);
        EXPECT_EQ(UserDefaultsHelper::shared().userToken().has_value(), c.storesUser) << "an accepted sign-in stays stored";
    }
    EXPECT_TRUE(signedIn->values.empty());
}

// The keychain as a capability-holding app without its session bus meets it.
TEST_F(AuthVMTest, AKeychainThatCannotBeReachedKeepsNoHalfSignIn) {
    // The fixture installed an InMemoryKeychain, so the cast is to that type.
    auto keychain = std::static_pointer_cast<InMemoryKeychain>(Keychain::current());
    // From here, every keychain add and update fails with errSecNotAvailable.
    keychain->failAdds(errSecNotAvailable);
    keychain->failUpdates(errSecNotAvailable);

    // The code is on its way: the code entry opens, and says it there.
    vm->sendCode("walker@corvel.test", 0);
    service.succeed({{"verification_id", "v-1"}, {"verification_token", "vt-secret"}});
    EXPECT_EQ(sent->values, std::vector{true});

    vm->socialAuth("walker@corvel.test", "id-token", AuthVM::socialGoogle, std::nullopt, 0);
    service.succeed(socialReply());
    // The keychain failure goes to socialError with text starting with keychainText, and it
    // records email_error.
    EXPECT_TRUE(saysKeychain(socialErrors->values)) << testing::PrintToString(socialErrors->values);
    EXPECT_TRUE(errors->values.empty()) << "the e-mail field is not marked";
    EXPECT_EQ(events(), std::vector<std::string>{"auth.event.email_error"});
    EXPECT_EQ(service.methods(), (std::vector<std::string>{"auth.start", "auth.social"})) << "no start-up data fetched";
    EXPECT_FALSE(UserDefaultsHelper::shared().userId()) << "no user id without its token";
    EXPECT_TRUE(signedIn->values.empty());
}

TEST_F(AuthVMTest, AResultAfterTheModelIsGoneDoesNothing) {
    vm->sendCode("walker@corvel.test", 0);
    // The model is destroyed while its request is waiting, so the late reply stores nothing.
    vm.reset();
    service.succeed({{"verification_id", "v-1"}, {"verification_token", "vt"}});
    EXPECT_FALSE(UserDefaultsHelper::shared().verificationId());
}

// Sign in with Apple: the agent answers with a scripted credential, the
// screen stand-in performs the model's request and hands the answer over.
class AppleSignInTest : public AuthVMTest {
protected:
    // Stands in for the screen that owns the authorization controller. Both delegate methods
    // forward to the model, and the screen gives a null presentation anchor.
    class Screen final : public ASAuthorizationControllerDelegate, public ASAuthorizationControllerPresentationContextProviding {
    public:
        explicit Screen(std::shared_ptr<AuthVM> vm) : vm(std::move(vm)) {}
        void authorizationControllerDidCompleteWithAuthorization(ASAuthorizationController&, const ASAuthorization& a) override {
            vm->appleAuthorizationCompleted(a);
        }
        void authorizationControllerDidCompleteWithError(ASAuthorizationController&, const ASAuthorizationError& e) override {
            vm->appleAuthorizationFailed(e);
        }
        ASPresentationAnchor presentationAnchor(ASAuthorizationController&) override { return nullptr; }
        std::shared_ptr<AuthVM> vm;
    };

    void TearDown() override {
        // Removes the scripted agent so the next test starts without one.
        ASAuthorizationAgent::install(nullptr);
        AuthVMTest::TearDown();
    }
    void signIn(ASAuthorizationAgent::Answer answer) {
        auto agent = std::make_shared<ScriptedAuthorizationAgent>(std::move(answer));
        ASAuthorizationAgent::install(agent);
        signIn();
        // The model must ask for the e-mail scope only. ASSERT in a void helper ends only the
        // helper, not the calling test.
        ASSERT_EQ(agent->performed().at(0).requests.at(0).requestedScopes, std::vector{ASAuthorizationScope::email});
    }
    void signIn() {
        auto screen = std::make_shared<Screen>(vm);
        // The screen is set as both delegate and presentation provider before performRequests, and
        // runUntilIdle then lets the answer arrive.
        auto controller = AuthVM::appleAuthorizationController();
        controller->delegate = screen;
        controller->presentationContextProvider = screen;
        controller->performRequests();
        env.runUntilIdle();
    }
    // An Apple ID credential with the given user, e-mail and code, with its fourth field left
    // empty.
    static ASAuthorization credential(std::optional<std::string> email, std::optional<Data> code, std::string user = "001.first") {
        return {ASAuthorizationAppleIDCredential{std::move(user), std::move(email), std::move(code), std::nullopt}};
    }
    static Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }
};

TEST_F(AppleSignInTest, Credentials) {
    struct Case {
        const char* name;
        ASAuthorization authorization;
        std::string storedFor;  // an Apple user with "kept@privaterelay.test" stored, if any
        std::optional<std::string> email;  // "user_email" sent; none: no request
        std::optional<std::string> code;   // "auth_code" sent
    };
    // A given e-mail is sent and kept for that Apple user. With none, an e-mail kept for the same
    // user is used, and without any, no request goes out and the need-e-mail text is shown. A
    // missing code is sent as an empty auth_code, while a code that is not UTF-8 sends no
    // auth_code.
    const Case cases[] = {
        {"e-mail and code", credential("first@privaterelay.test", bytes("c-1")), "", "first@privaterelay.test", "c-1"},
        {"no code", credential("first@privaterelay.test", std::nullopt), "", "first@privaterelay.test", ""},
        {"a code that is not UTF-8", credential("first@privaterelay.test", Data{0xC3, 0x28}), "", "first@privaterelay.test",
         std::nullopt},
        {"no e-mail, one kept for this Apple user", credential(std::nullopt, bytes("c-2")), "001.first",
         "kept@privaterelay.test", "c-2"},
        {"no e-mail, one kept for another Apple user", credential(std::nullopt, bytes("c-3")), "001.second", std::nullopt,
         std::nullopt},
        {"no e-mail at all", credential(std::nullopt, bytes("c-4")), "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeychainService keychain;
        if (!c.storedFor.empty()) keychain.saveAppleEmail(c.storedFor, "kept@privaterelay.test");
        // Call indexes are counted from before, so all cases can share one service.
        const size_t before = service.calls.size();
        socialErrors->values.clear();
        AnalyticsClient::shared().recorder().clear();
        signIn(c.authorization);
        if (!c.email) {
            EXPECT_EQ(service.calls.size(), before);
            EXPECT_EQ(socialErrors->values, std::vector<std::string>{needEmailText});
            ASSERT_EQ(events(), std::vector<std::string>{"auth.event.social_error"});
            // The error event names the provider as apple.
            EXPECT_EQ(AnalyticsClient::shared().recorder().events()[0].properties, (nlohmann::json{{"error_social", "apple"}}));
            continue;
        }
        ASSERT_EQ(service.calls.size(), before + 1);
        EXPECT_EQ(service.field(before, "social"), "ap");
        EXPECT_EQ(service.field(before, "auth_id"), "001.first");
        EXPECT_EQ(service.field(before, "user_email"), c.email);
        EXPECT_EQ(service.field(before, "auth_code"), c.code);
        EXPECT_EQ(keychain.appleEmail("001.first"), *c.email) << "kept for this Apple user's next sign-in";
        EXPECT_TRUE(socialErrors->values.empty());
        // Both requests are answered so no call stays waiting into the next case.
        service.succeed(socialReply());
        service.succeed(mainReply(true));
        // The kept e-mail is removed by its account key so the next case starts without it.
        KeychainAccess().remove(std::string(KeychainService::appleEmailAccount) + "001.first");
    }
}

TEST_F(AppleSignInTest, CancelOrAnotherCredentialKindShowsNothing) {
    // A cancel records one social_error event and shows nothing.
    signIn(ASAuthorizationError{ASAuthorizationError::Code::canceled, ""});
    EXPECT_EQ(events(), std::vector<std::string>{"auth.event.social_error"});
    // A password credential records no further event and sends nothing.
    signIn(ASAuthorization{ASPasswordCredential{"walker", "secret"}});
    EXPECT_EQ(events().size(), 1u) << "another credential kind is ignored";
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(socialErrors->values.empty());
    EXPECT_TRUE(errors->values.empty());
}

TEST_F(AppleSignInTest, ThisPlatformTakesTheErrorPath) {
    // With no agent installed, performRequests takes the error path: one social_error event, no
    // request and no text shown.
    ASAuthorizationAgent::install(nullptr);
    signIn();
    EXPECT_EQ(events(), std::vector<std::string>{"auth.event.social_error"});
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(socialErrors->values.empty());
}

}  // namespace
