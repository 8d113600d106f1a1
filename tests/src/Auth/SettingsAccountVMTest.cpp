/*
 * Tests log out and account deletion in the settings view model against the desktop keyring rather
 * than the in-memory keychain. SetUp fills the settings store, the keychain, a cached start-up
 * reply, a connection log and an older log in documents. expectSignedOutLocally then checks which
 * of these are removed or emptied and which device-level settings remain. Log out clears local
 * state at once and then requests "load.main". Delete sends "user.delete" first and clears only
 * after the service confirms.
 */
#include <fstream>

#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "AuthFixture.h"
#include "Auth/SettingsAccountVM.h"
#include "Storage/KeychainAccess.h"
#include "Storage/KeychainService.h"
#include "Utility/Logger/LoggerManager.h"
#include "foundation/Paths.h"

namespace {

// Log out and delete against the desktop keyring: what leaves the settings
// store and the keychain, and what stays.
class SettingsAccountVMTest : public AuthTest {
protected:
    // The constructor runs before SetUp, so the base fixture sees the flag and uses the keyring.
    SettingsAccountVMTest() { useMemoryKeychain = false; }

    void SetUp() override {
        AuthTest::SetUp();
        auto& settings = UserDefaultsHelper::shared();
        settings.setUserId("u-7");
        settings.setUserToken("ut-secret-7");
        settings.setVerificationId("v-1");
        settings.setVerificationToken("vt-secret");
        settings.setServerId("3");
        // The decoded start-up reply is cached under kUserSettings; the screen reads the account
        // id and email from it.
        const auto decoded = decodeModel<MainItem>(mainReply(true));
        ASSERT_TRUE(decoded);
        saveCodable(settings.userDefaults(), *decoded, settings.kUserSettings);
        // An Apple email is stored in the keychain so the sign-out checks can prove it survives.
        KeychainService().saveAppleEmail("001.apple", "a@privaterelay.test");

        // The connection log that logsURL points to must be emptied but kept, while the older log
        // in documents must be deleted.
        connectionLog = Paths::appGroup() / "logsCorvelPellik.txt";
        std::filesystem::create_directories(connectionLog.parent_path());
        std::ofstream(connectionLog) << "CONNECTED walker's session\n";
        settings.setLogsURL(logFileURL(connectionLog));
        std::filesystem::create_directories(Paths::documents());
        std::ofstream(Paths::documents() / "logsZuraruVOV.txt") << "old log\n";
    }

    void expectSignedOutLocally() {
        auto& settings = UserDefaultsHelper::shared();
        // Each account key must be gone from the plain store, and both tokens must be gone from
        // the keychain.
        for (const auto& key : {settings.kUserId, settings.kUserToken, settings.kVerificationId, settings.kVerificationToken,
                                settings.kUserSettings})
            EXPECT_FALSE(stored(key)) << key;
        for (const auto& account : {settings.kUserToken, settings.kVerificationToken})
            EXPECT_FALSE(KeychainAccess().load(account)) << account << " is still in the keychain";
        EXPECT_FALSE(settings.isAuthorized());
        EXPECT_EQ(std::filesystem::file_size(connectionLog), 0u) << "the next user's ticket must not carry this log";
        EXPECT_FALSE(std::filesystem::exists(Paths::documents() / "logsZuraruVOV.txt"));
        // Settings of the device, not of the account, stay.
        EXPECT_EQ(settings.serverId(), "3");
        EXPECT_EQ(settings.logsURL(), logFileURL(connectionLog));
        EXPECT_EQ(KeychainService().appleEmail("001.apple"), "a@privaterelay.test");
        EXPECT_TRUE(vm->signedOut.value());
    }

    std::filesystem::path connectionLog;
    std::shared_ptr<SettingsAccountVM> vm = std::make_shared<SettingsAccountVM>(service.engine());
    Recorded<bool> loading{vm->loading};
    Recorded<bool> exits{vm->successExit};
    Recorded<std::string> errors{vm->error};
};

TEST_F(SettingsAccountVMTest, TheScreenReadsTheAccountFromTheCachedReply) {
    EXPECT_EQ(vm->userHashId(), "u-7");
    EXPECT_EQ(vm->email(), "walker@corvel.test");
    auto& settings = UserDefaultsHelper::shared();
    // A cached user without id or email yields empty strings, so both accessors read the cache on
    // every call.
    const auto decoded = decodeModel<MainItem>({{"user", {{"is_auth", true}}}});
    ASSERT_TRUE(decoded);
    saveCodable(settings.userDefaults(), *decoded, settings.kUserSettings);
    EXPECT_EQ(vm->userHashId(), "");
    EXPECT_EQ(vm->email(), "");
}

TEST_F(SettingsAccountVMTest, LogOutSignsOutLocallyThenCachesTheSignedOutReply) {
    vm->logOut();
    expectSignedOutLocally();
    ASSERT_EQ(service.methods(), std::vector<std::string>{"load.main"});
    EXPECT_EQ(service.calls[0].attempt, 0);
    // The reload carries no user token, because local state is cleared before it is sent.
    EXPECT_FALSE(service.field(0, "user_token"));
    // successExit waits for the reload to answer.
    EXPECT_TRUE(exits.values.empty());

    service.succeed(mainReply(false));
    EXPECT_EQ(exits.values, std::vector{true});
    EXPECT_TRUE(stored(UserDefaultsHelper::shared().kUserSettings));
    EXPECT_FALSE(UserDefaultsHelper::shared().isAuthorized());
    EXPECT_TRUE(errors.values.empty());
}

TEST_F(SettingsAccountVMTest, DeleteAsksTheServiceFirstThenSignsOut) {
    vm->deleteAccount(0);
    ASSERT_EQ(service.methods(), std::vector<std::string>{"user.delete"});
    EXPECT_EQ(service.field(0, "user_token"), "ut-secret-7");
    EXPECT_EQ(service.field(0, "user_id"), "u-7");
    // A retry resends "user.delete" with attempt 2 and clears nothing.
    service.reply(ApiResult::retry(2));
    ASSERT_EQ(service.methods(), (std::vector<std::string>{"user.delete", "user.delete"}));
    EXPECT_EQ(service.calls[1].attempt, 2);
    EXPECT_TRUE(UserDefaultsHelper::shared().userToken()) << "nothing is cleared before the service confirms";

    service.succeed(nlohmann::json::object());
    expectSignedOutLocally();
    EXPECT_EQ(events(), std::vector<std::string>{"account.event.delete"});
    ASSERT_EQ(service.methods().back(), "load.main");
    // The overlay stays up from the delete through the reload, so two true values come before the
    // single false.
    EXPECT_EQ(loading.values, (std::vector{true, true})) << "the overlay stays up until the reply is in";
    service.succeed(mainReply(false));
    EXPECT_EQ(loading.values, (std::vector{true, true, false}));
    EXPECT_EQ(exits.values, std::vector{true});
}

TEST_F(SettingsAccountVMTest, AFailedDeleteChangesNothing) {
    vm->deleteAccount(0);
    // A failed delete shows the service's text, leaves the token and authorization in place and
    // logs no event.
    service.fail(RequestAppError::textError("Account is locked", 9));
    EXPECT_EQ(loading.values, (std::vector{true, false}));
    EXPECT_EQ(errors.values, std::vector<std::string>{"Account is locked"});
    EXPECT_EQ(UserDefaultsHelper::shared().userToken(), "ut-secret-7");
    EXPECT_TRUE(UserDefaultsHelper::shared().isAuthorized());
    EXPECT_FALSE(vm->signedOut.value());
    EXPECT_TRUE(events().empty());
}

TEST_F(SettingsAccountVMTest, AfterASignOutWhoseReloadFailedNothingOfTheAccountIsAskedAgain) {
    vm->logOut();
    service.fail(RequestAppError::textError("Busy", 2));
    EXPECT_EQ(errors.values, std::vector<std::string>{"Busy"});
    EXPECT_TRUE(exits.values.empty());
    EXPECT_TRUE(vm->signedOut.value());
    // With the token gone after log out, deleteAccount sends nothing.
    vm->deleteAccount(0);
    EXPECT_EQ(service.methods(), std::vector<std::string>{"load.main"}) << "no \"user.delete\" without a token";
    EXPECT_EQ(vm->userHashId(), "");
}

TEST_F(SettingsAccountVMTest, AReloadThatDoesNotDecodeEndsQuietly) {
    vm->logOut();
    // The only loading value is false: log out raised no overlay, yet the undecodable reply still
    // sets it false, shows no error and caches nothing.
    service.succeed({{"user", "not a user"}});
    EXPECT_EQ(loading.values, std::vector{false});
    EXPECT_TRUE(errors.values.empty());
    EXPECT_TRUE(exits.values.empty());
    EXPECT_FALSE(stored(UserDefaultsHelper::shared().kUserSettings));
}

}  // namespace
