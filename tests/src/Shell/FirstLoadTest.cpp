/*
 * Drives the app's first launch end to end: splash screen, privacy consent, notification
 * permission and push token, the "load.main" request, language pack download, onboarding and
 * finally the tab bar. The fixture helpers preset what a returning user already has stored
 * (consent, a push token, a current language pack), so a test can begin further along that
 * sequence. start() runs the launch and then the splash screen's fixed delay. The tests poll with
 * waitFor and then check the recorded service requests, analytics events, printed lines and stored
 * settings.
 */
#include "API/Models/UserDefaultsCodable.h"
#include "Settings/OnboardingScrollViewVC.h"
#include "Settings/PrivacyVC.h"
#include "ShellFixture.h"
#include "Storage/LangManager.h"
#include "foundation/UserDefaults.h"
#include "service/LanguagePacks.h"
#include "uikit/UIAlertController.h"

namespace {
// Looks for the onboarding screen only where this flow puts it, which is presented over the splash
// screen at the window's root. It returns null while the root is some other screen or nothing is
// presented, so waitFor can poll it.
std::shared_ptr<OnboardingScrollViewVC> onboarding() {
    auto screen = std::dynamic_pointer_cast<SplashAnimatedVC>(Router::shared().window->rootViewController());
    return screen ? std::dynamic_pointer_cast<OnboardingScrollViewVC>(screen->presentedViewController()) : nullptr;
}
}  // namespace

class FirstLoadTest : public ShellTest {
protected:
    // A returning user: consent given and a push token stored.
    void consentAndToken(const std::string& token = "stored-token") {
        UserDefaultsHelper::shared().setPrivacyShowed(true);
        UserDefaultsHelper::shared().setPushFCMToken(token);
    }
    // Stores an empty pack for the current app language at LanguagePacks::version. The pack is
    // then up to date, so no "get.langfile" request is expected (see
    // LaterStartLoadsAtOnceWithTheStoredToken).
    void storeCurrentPack() {
        LangManager::shared().addModel({LangModel(UserDefaultsHelper::shared().appLanguage(), LanguagePacks::version,
                                                  nlohmann::json::object(), nlohmann::json::object(), nlohmann::json::object(),
                                                  nlohmann::json::object(), nlohmann::json::object())});
    }
    // The launch, then the splash screen's fixed wait.
    void start() {
        launch();
        env.advance(SplashAnimatedVC::firstLoadDelay);
    }
    // Every recorded "load.main" request. Tests count them to check that the main load went out
    // exactly once.
    std::vector<ServiceStandIn::RecordedRequest> loadMains() const { return service()->requests("load.main"); }
    // True once a value stored under "kUserSettings" can be read back by loadCodable, meaning the
    // load reply's settings were cached.
    static bool cached() { return loadCodable(UserDefaults::standard(), "kUserSettings").has_value(); }
};

TEST_F(FirstLoadTest, FreshInstallGoesConsentPermissionTokenLoadPackOnboardingTabBar) {
    launch();
    ASSERT_TRUE(splash());
    EXPECT_TRUE(logged("start"));
    EXPECT_FALSE(splash()->waitLabel.lock()->text().value_or("").empty());
    EXPECT_TRUE(splash()->animationView.lock()->player().isAnimationPlaying());
    // The privacy screen must still be absent at 1.4 s. It must be up once a further 0.1 s and one
    // transition have passed.
    env.advance(1.4);
    EXPECT_FALSE(splash()->presentedViewController());

    env.advance(0.1 + UIViewController::transitionDuration);
    auto privacy = std::dynamic_pointer_cast<PrivacyVC>(splash()->presentedViewController());
    ASSERT_TRUE(privacy);
    // No permission request may go out before the user has consented.
    EXPECT_EQ(UNUserNotificationCenter::current().authorizationRequestCount(), 0);
    ASSERT_EQ(finger.tap("privacyOkButton"), std::nullopt);
    EXPECT_TRUE(UserDefaultsHelper::shared().privacyShowed());
    env.advance(UIViewController::transitionDuration);

    ASSERT_TRUE(waitFor([] { return onboarding() != nullptr; }));
    // The exact option mask of the permission request is pinned.
    EXPECT_EQ(UNUserNotificationCenter::current().lastRequestedOptions(), 7u);
    EXPECT_TRUE(printed("Permission granted: true"));
    auto token = Messaging::messaging().fcmToken();
    ASSERT_TRUE(token);
    EXPECT_EQ(UserDefaultsHelper::shared().pushFCMToken(), token);
    // The load carries the token Messaging just produced, so the main load must wait for the
    // token.
    auto loads = loadMains();
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].fields["push_token"], *token);
    EXPECT_TRUE(cached());
    auto packs = service()->requests("get.langfile");
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].fields["need_lang"], UserDefaultsHelper::shared().appLanguage());
    EXPECT_FALSE(LangManager::shared().needsUpdate(LanguagePacks::version));
    EXPECT_FALSE(LangManager::shared().localized("buttom_nav_home_vpn").empty());
    // The topics keep the reply's order, which is not alphabetical.
    using Topic = LangManager::Topic;
    EXPECT_EQ(LangManager::shared().ticketTopics(), (std::vector<Topic>{{"connection", "Connection problem"},
                                                                        {"account", "Account and sign-in"},
                                                                        {"other", "Other"}}));
    // The flag is already set while onboarding is on screen, before any of its buttons is tapped.
    EXPECT_TRUE(UserDefaultsHelper::shared().onboardingFinished());
    EXPECT_TRUE(logged("load.use_proxy_for_connect"));

    // Its controls show once the first slide's animation is set.
    env.runUntilIdle();
    ASSERT_EQ(finger.tap("onboardingSkipButton"), std::nullopt);
    ASSERT_TRUE(tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
    EXPECT_TRUE(logged("onbording.btn.start"));
}

// Consent, token and pack are preset, so the launch goes straight to onboarding. Clearing the
// recorder leaves only the events caused by the skip tap, and the expected list pins their order.
TEST_F(FirstLoadTest, SkippingOnboardingLogsSkipThenStartAndShowsHome) {
    consentAndToken();
    storeCurrentPack();
    start();
    ASSERT_TRUE(waitFor([] { return onboarding() != nullptr; }));
    AnalyticsClient::shared().recorder().clear();

    ASSERT_EQ(finger.tap("onboardingSkipButton"), std::nullopt);

    std::vector<std::string> events;
    for (const auto& event : AnalyticsClient::shared().recorder().events()) events.push_back(event.eventType);
    EXPECT_EQ(events, (std::vector<std::string>{"onbording.btn.skip", "onbording.btn.start", "main.open"}));
    ASSERT_TRUE(tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 0);
}

// With onboarding already finished, the launch goes straight to the tab bar. There is no
// permission request, the load uses the stored token, and no pack is fetched because the stored
// one is current.
TEST_F(FirstLoadTest, LaterStartLoadsAtOnceWithTheStoredToken) {
    consentAndToken();
    UserDefaultsHelper::shared().setOnboardingFinished(true);
    storeCurrentPack();
    start();

    ASSERT_TRUE(waitFor([this] { return tabBar() != nullptr; }));
    EXPECT_EQ(UNUserNotificationCenter::current().authorizationRequestCount(), 0);
    ASSERT_EQ(loadMains().size(), 1u);
    EXPECT_EQ(loadMains()[0].fields["push_token"], "stored-token");
    EXPECT_TRUE(service()->requests("get.langfile").empty());
}

// Consent is given but no token is stored, and permission is refused. The app does not register
// for remote notifications, saves no token, and sends the load with no "push_token" field at all
// rather than an empty one.
TEST_F(FirstLoadTest, RefusedPermissionLoadsWithoutToken) {
    UserDefaultsHelper::shared().setPrivacyShowed(true);
    UNUserNotificationCenter::current().setAuthorizationAnswer(false);
    start();

    ASSERT_TRUE(waitFor([] { return onboarding() != nullptr; }));
    EXPECT_TRUE(printed("Permission granted: false"));
    EXPECT_EQ(RemoteNotificationRegistrar::shared().registrationCount(), 0);
    EXPECT_FALSE(UserDefaultsHelper::shared().pushFCMToken());
    ASSERT_EQ(loadMains().size(), 1u);
    EXPECT_EQ(loadMains()[0].fields.count("push_token"), 0u);
}

// Each case sets the force flag, the number of buttons the prompt must have, which button to tap
// and whether the flow continues. A forced update offers one button, and tapping it stops the
// load. A non-forced update offers two: index 0 stops and index 1 goes on to onboarding.
TEST_F(FirstLoadTest, UpdatePromptStopsOrLetsTheLoadGoOn) {
    struct Case {
        bool force;
        size_t buttons;
        int tapped;
        bool goesOn;
    };
    for (auto c : {Case{true, 1, 0, false}, Case{false, 2, 0, false}, Case{false, 2, 1, true}}) {
        SCOPED_TRACE(testing::Message() << "force " << c.force << ", tapped " << c.tapped);
        // Each iteration clears the requests, the onboarding flag and the window's root, so the
        // splash screen and its load start fresh.
        service()->clearRequests();
        UserDefaults::standard().removeObject("kOnboardingFinish");
        Router::shared().window->setRootViewController(nullptr);
        // Takes the normal load.main reply, turns on the update flags, and has the service return
        // that edited reply for "load.main".
        auto envelope = service()->catalog().answer({{"method", "load.main"}});
        envelope["response"]["settings"]["need_update"] = true;
        envelope["response"]["settings"]["need_update_force"] = c.force;
        service()->fail("load.main", ServiceStandIn::Failure::json(envelope));
        consentAndToken();
        start();

        ASSERT_TRUE(waitFor([] { return splash() && std::dynamic_pointer_cast<UIAlertController>(splash()->presentedViewController()); }));
        auto alert = std::dynamic_pointer_cast<UIAlertController>(splash()->presentedViewController());
        EXPECT_EQ(alert->preferredStyle(), UIAlertControllerStyle::actionSheet);
        EXPECT_EQ(alert->actions().size(), c.buttons);
        // The settings are cached before the prompt is answered.
        EXPECT_TRUE(cached());
        ASSERT_TRUE(alert->tapAction(size_t(c.tapped)));
        env.advance(1);

        if (c.goesOn) {
            EXPECT_TRUE(waitFor([] { return onboarding() != nullptr; }));
        } else {
            // A stopped load fetches no pack, shows no onboarding and leaves the splash screen as
            // the root.
            EXPECT_TRUE(service()->requests("get.langfile").empty());
            EXPECT_FALSE(onboarding());
            EXPECT_FALSE(UserDefaultsHelper::shared().onboardingFinished());
            EXPECT_TRUE(splash());
        }
        // Removes this case's replaced reply so the next case installs its own.
        service()->clearFailures();
    }
}

// Nothing listens on port 1, so the first attempt through the proxy fails. The app then turns the
// proxy off both in the manager and in the stored settings, and logs the dropped proxy's address.
// The single "load.main" arrives directly from 127.0.0.1.
TEST_F(FirstLoadTest, FailingProxyIsSwitchedOffAndTheLoadGoesDirectlyAtAttemptOne) {
    consentAndToken();
    auto& proxy = ProxyManager::shared();
    proxy.setServer("127.0.0.1");
    proxy.setPort("1");  // nothing listens there
    proxy.save();
    proxy.setEnabledProxy(true);
    UserDefaultsHelper::shared().setProxyEnabled(true);
    start();

    ASSERT_TRUE(waitFor([] { return onboarding() != nullptr; }));
    EXPECT_FALSE(proxy.enabledProxy());
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled());
    const auto dropped = AnalyticsClient::shared().recorder().lastEvent("load.error_connect_proxy");
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->properties["proxy_ip"], "127.0.0.1");
    ASSERT_EQ(loadMains().size(), 1u);
    EXPECT_EQ(loadMains()[0].peerAddress, "127.0.0.1");
    EXPECT_TRUE(printed("TIMEOUT 10"));  // attempt 1
}

// The service answers the load with a 500 error envelope.
TEST_F(FirstLoadTest, FailureWithProxyOffStaysOnTheSplashScreen) {
    consentAndToken();
    service()->fail("load.main", ServiceStandIn::Failure::errorEnvelope(500, "server_error"));
    start();

    // One "DATE" line when the request goes, one when its reply is handled.
    ASSERT_TRUE(waitFor([] {
        int dates = 0;
        // rfind(prefix, 0) == 0 is a starts-with test, and each match adds 1 to the count.
        for (const auto& line : StandardOutput::captured()) dates += line.rfind("DATE ", 0) == 0;
        return dates >= 2;
    }));
    // Lets any work still pending finish. The checks then show that the app did not retry, cache
    // anything or move past the splash screen.
    env.runUntilIdle();
    EXPECT_TRUE(splash());
    EXPECT_FALSE(splash()->presentedViewController());
    EXPECT_EQ(loadMains().size(), 1u);
    EXPECT_FALSE(cached());
    EXPECT_FALSE(UserDefaultsHelper::shared().onboardingFinished());
}
