/*
 * Drives the sign-in and code entry screens end to end. Each test presents one of them full screen
 * over a plain home controller, then taps and types by accessibility identifier through a finger
 * that hit-tests the live window, and answers each request the screen sends from a scripted
 * service. The assertions read back the requests' methods and fields, labels, border colours, the
 * shared progress overlay and the names of the recorded analytics events. SetUp installs per-test
 * state that TearDown undoes, so nothing leaks into the next test. The settle here hides the base
 * one and only moves the clock.
 */
#include <gtest/gtest.h>

#include "../Auth/AuthFixture.h"
#include "App/ProgressOverlay.h"
#include "App/ViewController.h"
#include "Auth/AuthVC.h"
#include "Auth/EnterCodeVC.h"
#include "ShellScreenTest.h"
#include "appcontrol/AppControlTarget.h"
#include "authservices/ASAuthorizationAgent.h"
#include "googlesignin/GIDSignIn.h"
#include "service/ServiceCatalog.h"
#include "uikit/UIApplication.h"
#include "uikit/URLOpener.h"
#include "uikit/UIWindow.h"

// The sign-in and code entry screens over a screen that opens them, driven by
// taps and typing through hit-testing; the service answers by script.
class SignInScreensTest : public ShellScreenTest {
protected:
    void SetUp() override {
        // The keychain is swapped before anything runs, so a sign-in writes only to memory;
        // TearDown puts the kept store back last. Clearing the recorder makes events() start at
        // the screen's own open event.
        previousKeychain = Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
        use(light);
        AnalyticsClient::shared().recorder().clear();
        home = std::make_shared<ViewController>();
        show(home);
    }
    void TearDown() override {
        // Each shared singleton the tests touch is reset: focus, the overlay, the Apple agent and
        // the Google configuration. A test that fails midway therefore leaves none of them set.
        if (auto focused = UIResponder::currentFirstResponder()) focused->resignFirstResponder();
        ProgressOverlay::shared().dismiss();
        ASAuthorizationAgent::install(nullptr);
        GIDSignIn::sharedInstance().setConfiguration(std::nullopt);
        StandardOutput::endCapture();
        Keychain::install(previousKeychain);
    }

    std::shared_ptr<AuthVC> openSignIn() {
        // The screen gets the scripted service's engine, so every request it makes lands in
        // service, where it waits until a test calls succeed or fail.
        auto screen = std::make_shared<AuthVC>(LangManager::shared().localized("reg_title"), false, service.engine());
        screen->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
        home->present(screen, true);
        settle();
        return screen;
    }
    std::shared_ptr<EnterCodeVC> openCodeEntry() {
        // Opens code entry directly with a fixed address, so a test can reach it without an
        // auth.start reply. Its model shares the same engine, so field(0, ...) is its first
        // request.
        auto screen = std::make_shared<EnterCodeVC>("Confirm", "reader@corvel.test", false, std::make_shared<EnterCodeVM>(service.engine()));
        screen->modalPresentationStyle = UIModalPresentationStyle::fullScreen;
        home->present(screen, true);
        settle();
        return screen;
    }
    // Transitions run their course.
    void settle() { env.advance(UIViewController::transitionDuration + 0.05); }
    // finger.tap yields nullopt on success and a reason otherwise. An ASSERT fails only this
    // helper, so the test goes on and its later checks still report.
    void tap(const std::string& identifier) { ASSERT_EQ(finger.tap(identifier), std::nullopt) << identifier; }
    void type(const std::string& identifier, const std::string& text) { ASSERT_TRUE(finger.type(identifier, text)) << identifier; }

    static std::string text(const std::weak_ptr<UILabel>& label) { return label.lock() ? label.lock()->text().value_or("") : "<none>"; }
    // Resolved to CGColor, the form a layer's border colour takes, so the two compare directly.
    static std::optional<CGColor> colour(const char* name) { return UIColor::named(name)->cgColor(); }
    static std::vector<std::string> events() {
        std::vector<std::string> names;
        for (const auto& event : AnalyticsClient::shared().recorder().events()) names.push_back(event.eventType);
        return names;
    }

    // A "load.main" reply that decodes.
    static nlohmann::json mainReply(bool signedIn) {
        // Signed in, this reply carries the address and the id that UserDefaultsHelper is checked
        // for. Signed out, both are empty.
        return {{"user", {{"is_auth", signedIn}, {"email", signedIn ? "walker@corvel.test" : ""}, {"user_hash_id", signedIn ? "u-7" : ""}}},
                {"device_token", "dt-1"}};
    }

    std::shared_ptr<KeychainStore> previousKeychain;
    // Calls are kept in the order they were sent; field(i, name) indexes them from the first call
    // of the test.
    ScriptedService service;
    std::shared_ptr<ViewController> home;
    AppControlTarget finger{[] {}};
};

TEST_F(SignInScreensTest, TheEmailCodeRoadSignsInAndClosesBothScreens) {
    auto auth = openSignIn();
    EXPECT_EQ(text(auth->nameVCLabel), "Sign in");
    tap("authEmailField");
    type("authEmailField", "reader@corvel.test");
    tap("authSendCodeButton");
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());
    // One request so far, carrying the typed address as user_email.
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.start"});
    EXPECT_EQ(service.field(0, "user_email"), "reader@corvel.test");
    // The overlay closes as soon as the reply comes. The code screen only appears after settle,
    // and it is presented on the sign-in screen, not on home.
    service.succeed({{"verification_id", "v-1"}, {"verification_token", "vt-1"}});
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
    settle();

    auto entry = std::dynamic_pointer_cast<EnterCodeVC>(auth->presentedViewController());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->email, "reader@corvel.test");
    EXPECT_EQ(text(entry->nameVCLabel), "Confirm your e-mail");
    type("codeInputViewField1", "4821");
    tap("codeCheckButton");
    // The code request reuses the id and token from the first reply, along with the address.
    ASSERT_EQ(service.methods(), (std::vector<std::string>{"auth.start", "auth.code"}));
    EXPECT_EQ(service.field(1, "verification_code"), "4821");
    EXPECT_EQ(service.field(1, "verification_id"), "v-1");
    EXPECT_EQ(service.field(1, "verification_token"), "vt-1");
    EXPECT_EQ(service.field(1, "user_email"), "reader@corvel.test");
    service.succeed({{"user_id", "u-7"}, {"user_token", "ut-7"}, {"is_auth", true}});
    // The user-token reply makes the screen ask for the start-up reply, so a third answer is
    // needed before the overlay goes.
    EXPECT_TRUE(ProgressOverlay::shared().isVisible()) << "up until the start-up reply is in";
    service.succeed(mainReply(true));
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
    settle();

    // One dismissal closes both screens, and the id from the start-up reply is stored.
    EXPECT_FALSE(home->presentedViewController()) << "both screens closed";
    EXPECT_EQ(UserDefaultsHelper::shared().userId(), "u-7");
    EXPECT_EQ(events(), (std::vector<std::string>{"auth.open", "auth.event.type_email", "auth.btn.reg", "code.open", "code.btn.apply",
                                                  "code.event.success"}));
}

// The code is asked for and the screen closed at once: the answer comes while
// the sign-in screen slides away. No code entry may open on a screen going
// away, where it stayed on the window with nothing behind it, covering
// everything and deaf to its own buttons.
TEST_F(SignInScreensTest, ClosingTheScreenBeforeTheCodeIsSentOpensNoCodeEntry) {
    // Named so the finger can tap home at the end. The window's subview count is taken first, so
    // any view left behind shows as an extra one.
    home->view()->accessibilityIdentifier = "homeView";
    auto window = home->view()->window();
    ASSERT_TRUE(window);
    const auto viewsBefore = window->subviews().size();
    openSignIn();
    type("authEmailField", "reader@corvel.test");
    tap("authSendCodeButton");
    // Closed before the reply, so the answer arrives while the dismissal is under way.
    tap("authCloseButton");
    service.succeed({{"verification_id", "v-1"}, {"verification_token", "vt-1"}});
    settle();

    EXPECT_FALSE(home->presentedViewController());
    EXPECT_EQ(window->subviews().size(), viewsBefore) << "a screen's view was left on the window";
    EXPECT_EQ(finger.dump().find("enterCodeView"), std::string::npos);
    EXPECT_EQ(finger.tap("homeView"), std::nullopt) << "the screen below takes taps again";
}

TEST_F(SignInScreensTest, OneErrorLabelAndARedBorderUntilTheAddressChanges) {
    auto auth = openSignIn();
    auto field = auth->emailTextField.lock();
    tap("authSendCodeButton");
    EXPECT_EQ(service.field(0, "user_email"), "") << "an empty field is sent as it is";
    const auto refusal = RequestAppError::textError("Wrong e-mail", 10);
    service.fail(refusal);
    // The label shows the refusal as the view model formats it, and only the address field turns
    // red.
    EXPECT_EQ(text(auth->errorLabel), ViewModel::errorText(refusal));
    EXPECT_EQ(field->layer().borderColor, colour("RedProject"));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "auth.event.email_error");

    // A single typed character clears the error: the label becomes a single space, not empty, and
    // the border goes back to light.
    type("authEmailField", "r");
    EXPECT_EQ(text(auth->errorLabel), " ");
    EXPECT_EQ(field->layer().borderColor, colour("borderLight"));

    // Apple gives no address and none is kept: the text shows, the field stays as it is.
    ASAuthorizationAgent::install(std::make_shared<ScriptedAuthorizationAgent>(
        ASAuthorization{ASAuthorizationAppleIDCredential{"001.first", std::nullopt, std::nullopt, std::nullopt}}));
    tap("authAppleButton");
    env.runUntilIdle();
    EXPECT_EQ(text(auth->errorLabel), "We could not get your e-mail address.");
    EXPECT_EQ(field->layer().borderColor, colour("borderLight"));
    // Still only the first request: the Apple failure sent nothing to the service.
    EXPECT_EQ(service.calls.size(), 1u);
}

TEST_F(SignInScreensTest, AppleSignInAsksOverTheScreensWindowAndClosesEverything) {
    auto agent = std::make_shared<ScriptedAuthorizationAgent>(ASAuthorization{
        ASAuthorizationAppleIDCredential{"001.first", "first@privaterelay.test", Data{'c', '-', '1'}, std::nullopt}});
    ASAuthorizationAgent::install(agent);
    auto auth = openSignIn();
    tap("authAppleButton");
    env.runUntilIdle();
    ASSERT_EQ(agent->performed().size(), 1u);
    // The agent is asked with the sign-in screen's window as its anchor.
    EXPECT_EQ(agent->performed()[0].anchor, auth->view()->window());
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.social"});
    // The credential's code bytes are sent as the auth_code string.
    EXPECT_EQ(service.field(0, "auth_code"), "c-1");
    service.succeed({{"user_id", "u-7"}, {"user_token", "ut-7"}, {"is_auth", true}, {"email", "first@privaterelay.test"}});
    service.succeed(mainReply(true));
    settle();
    EXPECT_FALSE(home->presentedViewController());

    // Here the system has no Apple ID service: the error path, nothing shown.
    ASAuthorizationAgent::install(nullptr);
    auth = openSignIn();
    tap("authAppleButton");
    env.runUntilIdle();
    // No text is shown; only the social_error event records the failure.
    EXPECT_EQ(text(auth->errorLabel), " ");
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "auth.event.social_error");
}

TEST_F(SignInScreensTest, GoogleShowsTheOverlayWhileItRunsAndAFailureShowsNothing) {
    // An empty configuration makes the Google sign-in fail while runUntilIdle drains the queued
    // work.
    GIDSignIn::sharedInstance().setConfiguration(GIDConfiguration{});
    auto auth = openSignIn();
    tap("authGoogleButton");
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());
    env.runUntilIdle();
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
    EXPECT_EQ(text(auth->errorLabel), " ");
    EXPECT_TRUE(service.calls.empty());

    tap("authCloseButton");
    settle();
    EXPECT_FALSE(home->presentedViewController());
    // A Google failure records no error event, only the button taps.
    EXPECT_EQ(events(), (std::vector<std::string>{"auth.open", "auth.btn.google", "auth.btn.close"}));
}

// The overlay is the screen's: closing the screen while the browser is still
// out takes it along, though the sign-in never answers.
TEST_F(SignInScreensTest, ClosingTheScreenDuringAGoogleSignInTakesTheOverlayAlong) {
    // The opener records URLs instead of opening them. With endpoints configured, the sign-in
    // sends out the browser and then waits, because no answer ever comes.
    auto browser = std::make_shared<RecordingURLOpener>();
    UIApplication::shared().setURLOpener(browser);
    GIDSignIn::sharedInstance().setConfiguration(
        GIDConfiguration{"corvel-test", "https://127.0.0.1:9/authorize", "https://127.0.0.1:9/token"});
    auto auth = openSignIn();
    tap("authGoogleButton");
    env.runUntilIdle();
    ASSERT_EQ(browser->opened().size(), 1u) << "the browser is out";
    EXPECT_TRUE(ProgressOverlay::shared().isVisible());

    tap("authCloseButton");
    settle();
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
    // Releasing the screen and draining pending work checks that nothing later brings the overlay
    // back.
    auth.reset();
    env.runUntilIdle();
    EXPECT_FALSE(ProgressOverlay::shared().isVisible());
}

TEST_F(SignInScreensTest, ACodeErrorFramesTheFieldsUntilEditingBegins) {
    auto entry = openCodeEntry();
    tap("codeCheckButton");
    EXPECT_EQ(service.field(0, "verification_code"), "") << "nothing entered yet";
    const auto refusal = RequestAppError::textError("Wrong code", 11);
    service.fail(refusal);
    EXPECT_EQ(text(entry->errorLabel), ViewModel::errorText(refusal));
    // The code error marks all four fields red, not just one.
    for (const auto& field : entry->codeView.lock()->fields()) EXPECT_EQ(field->layer().borderColor, colour("RedProject"));
    ASSERT_FALSE(events().empty());
    EXPECT_EQ(events().back(), "code.event.code_error");

    // Beginning to edit any field clears the error from every field.
    tap("codeInputViewField2");
    EXPECT_EQ(text(entry->errorLabel), " ");
    for (const auto& field : entry->codeView.lock()->fields()) EXPECT_EQ(field->layer().borderColor, colour("borderLight"));

    // An entry made incomplete afterwards still sends the last whole code.
    tap("codeInputViewField1");
    // Typing into the first field spreads the digits across the row, one per field.
    type("codeInputViewField1", "1234");
    tap("codeInputViewField4");
    auto focused = std::dynamic_pointer_cast<UITextField>(UIResponder::currentFirstResponder());
    ASSERT_TRUE(focused);
    // Deleting in the last field leaves three digits, yet the second request still carries all
    // four.
    focused->deleteBackward();
    tap("codeCheckButton");
    EXPECT_EQ(service.field(1, "verification_code"), "1234");
}

// An e-mail address and a code have their longest; typing stops there.
TEST_F(SignInScreensTest, TheAddressAndTheCodeTakeNoMoreThanTheirLongest) {
    auto auth = openSignIn();
    tap("authEmailField");
    type("authEmailField", std::string(300, 'r') + "@corvel.test");
    // 300 r's plus 12 more characters make 312, cut to 254, so the field holds only r's and no
    // domain.
    EXPECT_EQ(auth->emailTextField.lock()->text(), std::string(254, 'r'));
    auth->dismiss(false);
    settle();

    auto entry = openCodeEntry();
    ASSERT_TRUE(entry->codeView.lock());
    tap("codeInputViewField1");
    // A thousand digits fill the four fields with one digit each, so the row reads "7777".
    type("codeInputViewField1", std::string(1000, '7'));
    std::string code;
    for (const auto& field : entry->codeView.lock()->fields()) code += field->text();
    EXPECT_EQ(code, "7777");
}

TEST_F(SignInScreensTest, ANewCodeLocksTheButtonForAMinuteWithACountdown) {
    auto entry = openCodeEntry();
    auto button = entry->sendNewCodeButton.lock();
    tap("codeResendButton");
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.start"});
    // Even a failed resend starts the lock.
    service.fail(RequestAppError::textError("Too many codes", 4));
    // finger.tap reports a reason because the button refuses touches while locked.
    EXPECT_EQ(button->currentTitle(), "Send a new code") << "the first second keeps the title";
    EXPECT_NE(finger.tap("codeResendButton"), std::nullopt) << "no touches while locked";
    env.advance(1);
    // The countdown starts one second in: 59, then 1 after 58 more seconds, and the plain title is
    // back at 60.
    EXPECT_EQ(button->currentTitle(), "New code in 59");
    env.advance(58);
    EXPECT_EQ(button->currentTitle(), "New code in 1");
    EXPECT_NE(finger.tap("codeResendButton"), std::nullopt);
    env.advance(1);
    EXPECT_EQ(button->currentTitle(), "Send a new code");
    tap("codeResendButton");
    // Once unlocked, the button sends a second auth.start.
    EXPECT_EQ(service.calls.size(), 2u);

    // Back to the sign-in screen: the screen, its model and the countdown go.
    std::weak_ptr<EnterCodeVM> model = entry->viewModel;
    entry.reset();
    button.reset();
    tap("codeBackButton");
    settle();
    EXPECT_FALSE(home->presentedViewController());
    EXPECT_TRUE(model.expired());
    // Moving the clock past a full countdown runs any timer that is still pending.
    env.advance(60);
}

// The code the service stand-in hands out when started without one is typed
// (or pasted) whole into the code row and sent: a six-digit one fitted no
// row of four fields and was never sent.
TEST_F(SignInScreensTest, TheStandInsOwnCodeFitsTheCodeRow) {
    // The catalog's code is typed whole into the first field.
    const auto code = ServiceCatalog().verificationCode();
    openCodeEntry();
    tap("codeInputViewField1");
    type("codeInputViewField1", code);
    tap("codeCheckButton");
    // auth.code is the only request, since code entry was opened directly.
    ASSERT_EQ(service.methods(), std::vector<std::string>{"auth.code"});
    EXPECT_EQ(service.field(0, "verification_code"), code);
}
