/*
 * Tests the account settings screen pushed onto a navigation stack: the id and email it shows,
 * copying the id, logging out and deleting the account. SetUp installs an in-memory keychain,
 * signs a user in and caches a decoded signed-in "load.main" reply, so the screen opens with data.
 * The scripted service answers a request only when a test calls succeed or fail, which lets each
 * test check state between a request and its reply. Taps go through hit-testing, and analytics
 * event names are compared in the order they were logged.
 */
#include <gtest/gtest.h>

#include "../Auth/AuthFixture.h"
#include "API/Models/DecodeModel.h"
#include "API/Models/UserDefaultsCodable.h"
#include "App/ProgressOverlay.h"
#include "Shell/NavigationVC.h"
#include "App/ViewController.h"
#include "Auth/SettingsAccountVC.h"
#include "ShellScreenTest.h"
#include "appcontrol/AppControlTarget.h"
#include "uikit/UIAlertController.h"
#include "uikit/UIButton.h"
#include "uikit/UIPasteboard.h"
#include "uikit/ViewDump.h"

// The account screen pushed onto a settings navigation, with a signed-in user
// and a connection controller of its own standing for the main screen's.
class AccountScreenTest : public ShellScreenTest {
protected:
    void SetUp() override {
        // The keychain that was installed before is kept so that TearDown can put it back.
        previousKeychain = Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
        use(light);
        auto& settings = UserDefaultsHelper::shared();
        settings.setUserId("u-7");
        settings.setUserToken("ut-7");
        const auto decoded = decodeModel<MainItem>(mainReply(true));
        ASSERT_TRUE(decoded);
        // The cached reply under kUserSettings is what gives the screen its email and id. The
        // second case of the first test removes it.
        saveCodable(settings.userDefaults(), *decoded, settings.kUserSettings);
        // Cleared last, so that events() holds only what the screen itself logs.
        AnalyticsClient::shared().recorder().clear();
    }
    void TearDown() override {
        // The overlay is shared, so it is dismissed here to keep one test's overlay out of the
        // next.
        ProgressOverlay::shared().dismiss();
        StandardOutput::endCapture();
        Keychain::install(previousKeychain);
    }

    std::shared_ptr<SettingsAccountVC> open() {
        auto account = std::make_shared<SettingsAccountVC>("Account", connection, service.engine());
        navigation = NavigationVC::make(std::make_shared<ViewController>(), false, std::nullopt);
        show(navigation);
        navigation->pushViewController(account, true);
        settle();
        return account;
    }
    // Advances the clock just past one transition, so that a push, pop or alert presentation has
    // finished.
    void settle() { env.advance(UIViewController::transitionDuration + 0.05); }
    // finger.tap returns nullopt when the tap lands; any other result fails the test, and the
    // identifier is printed with it.
    void tap(const std::string& identifier) { ASSERT_EQ(finger.tap(identifier), std::nullopt) << identifier; }
    // A finger on the shown alert's button with this title.
    void tapAlertButton(const std::string& title) {
        settle();
        ASSERT_TRUE(shownAlert()) << "no alert is shown";
        // Alert buttons are found by "alert." followed by their title, for example "alert.Log
        // out".
        tap("alert." + title);
        settle();
    }
    std::shared_ptr<UIAlertController> shownAlert() const {
        return std::dynamic_pointer_cast<UIAlertController>(navigation->presentedViewController());
    }
    static std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const auto& event : AnalyticsClient::shared().recorder().events()) names.push_back(event.eventType);
        return names;
    }
    static bool tunnelStopped() {
        for (const auto& name : events())
            if (name == "main.vpn.btn.disable") return true;
        return false;
    }

    // A "load.main" reply that decodes.
    static nlohmann::json mainReply(bool signedIn) {
        // Signed out, the email and user id are empty strings; the device token is the same either
        // way.
        return {{"user", {{"is_auth", signedIn}, {"email", signedIn ? "walker@corvel.test" : ""}, {"user_hash_id", signedIn ? "u-7" : ""}}},
                {"device_token", "dt-1"}};
    }

    std::shared_ptr<KeychainStore> previousKeychain;
    ScriptedService service;
    std::shared_ptr<OpenVPNManager> connection = std::make_shared<OpenVPNManager>(service.engine());
    std::shared_ptr<NavigationVC> navigation;
    AppControlTarget finger{[] {}};
};

TEST_F(AccountScreenTest, ShowsTheAccountAndCopiesTheId) {
    struct Case {
        const char* name;
        bool cached;
        std::string field, email, copied;
    };
    // Both cases run in one fixture. The second removes the cached reply before opening a new
    // screen, so the field shows just "ID: " and the copy replaces "earlier" with an empty string.
    for (const auto& c : {Case{"signed in", true, "ID: u-7", "walker@corvel.test", "u-7"}, Case{"no cached reply", false, "ID: ", "", ""}}) {
        SCOPED_TRACE(c.name);
        if (!c.cached) UserDefaultsHelper::shared().userDefaults().removeObject(UserDefaultsHelper::shared().kUserSettings);
        auto account = open();
        EXPECT_EQ(account->codeField.lock()->text(), c.field);
        EXPECT_EQ(account->userEmailLabel.lock()->text().value_or(""), c.email);
        EXPECT_FALSE(navigation->isNavigationBarHidden()) << "the account screen carries a bar with its title";
        UIPasteboard::general().string = "earlier";
        tap("accountCopyButton");
        EXPECT_EQ(UIPasteboard::general().string, c.copied);
        EXPECT_NE(ViewDump::dump(*navigation->view()->window()).find("\" ID copied \""), std::string::npos) << "the toast";
    }
    // Each case logs one open and one copy, which gives four events in this order.
    EXPECT_EQ(events(), (std::vector<std::string>{"account.open", "account.btn.copy_id", "account.open", "account.btn.copy_id"}));
}

TEST_F(AccountScreenTest, LogOutAfterItsConfirmationReloadsStopsTheTunnelAndPops) {
    auto account = open();
    tap("accountExitButton");
    settle();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), "Log out of your account?");
    tapAlertButton("Cancel");
    // Cancel sends no request and leaves the user signed in.
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(UserDefaultsHelper::shared().isAuthorized());

    tap("accountExitButton");
    tapAlertButton("Log out");
    EXPECT_FALSE(UserDefaultsHelper::shared().isAuthorized());
    // Logging out clears the authorization at once and asks for a fresh "load.main". The reply is
    // held back until succeed is called.
    ASSERT_EQ(service.methods(), std::vector<std::string>{"load.main"});
    EXPECT_FALSE(tunnelStopped()) << "only once the signed-out reply is cached";
    service.succeed(mainReply(false));
    settle();
    EXPECT_TRUE(tunnelStopped());
    EXPECT_NE(navigation->topViewController(), account) << "popped back";
}

TEST_F(AccountScreenTest, LeavingWhileTheAccountIsDeletedTakesTheOverlayAlong) {
    auto account = open();
    tap("accountDeleteButton");
    tapAlertButton("Delete");
    ASSERT_EQ(service.methods(), std::vector<std::string>{"user.delete"});
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());
    // The pop happens while "user.delete" is still unanswered, and the overlay must go with the
    // screen.
    navigation->popViewController(true);
    settle();
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
}

TEST_F(AccountScreenTest, DeleteShowsTheServicesRefusalAndASignedOutScreenAsksNothingMore) {
    auto account = open();
    tap("accountDeleteButton");
    settle();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->message, "Delete your account for good?");
    tapAlertButton("Delete");
    ASSERT_EQ(service.methods(), std::vector<std::string>{"user.delete"});
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());
    const auto refusal = RequestAppError::textError("Try later", 5);
    // fail hides the overlay at once. The error alert appears only after settle, and its title is
    // ViewModel::errorText of the same error.
    service.fail(refusal);
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
    settle();
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), ViewModel::errorText(refusal));
    tapAlertButton("OK");
    EXPECT_TRUE(UserDefaultsHelper::shared().isAuthorized()) << "nothing cleared";

    // Deleted, but the reload fails: signed out here, on screen, with nothing left to ask.
    tap("accountDeleteButton");
    tapAlertButton("Delete");
    // An empty object counts as a successful delete: the user is signed out before the reload that
    // follows is answered.
    service.succeed(nlohmann::json::object());
    EXPECT_FALSE(UserDefaultsHelper::shared().isAuthorized());
    // The reload then fails: its error is shown, the screen stays on top and the tunnel is not
    // stopped.
    service.fail(RequestAppError::textError("Busy", 2));
    settle();
    tapAlertButton("OK");
    EXPECT_EQ(navigation->topViewController(), account);
    EXPECT_FALSE(tunnelStopped());
    // A non-null tap result means the tap did not go through, and the method list below confirms
    // no further request was sent.
    EXPECT_NE(finger.tap("accountDeleteButton"), std::nullopt);
    EXPECT_NE(finger.tap("accountExitButton"), std::nullopt);
    EXPECT_EQ(service.methods(), (std::vector<std::string>{"user.delete", "user.delete", "load.main"}));
    EXPECT_EQ(events(), (std::vector<std::string>{"account.open", "acount.btn.delete", "acount.btn.delete", "account.event.delete"}));
}
