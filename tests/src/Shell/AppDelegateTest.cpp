/*
 * Tests app launch on the shared ShellTest fixture, which drives the app delegate through launch()
 * and the service. The launch tests put clients into non-default states first, then check what
 * launch configures: analytics, remote config, rendering, the window, notifications and the stored
 * theme. A further test hands the delegate a proxy-change push. It then checks that the follow-up
 * proxy check reports the pushed proxy and goes through it, using a local SOCKS relay.
 */
#include "ShellFixture.h"
#include "Storage/KeychainService.h"
#include "backend/BackendAnalytics.h"
#include "foundation/UserDefaults.h"
#include "keyboard/KeyboardManager.h"
#include "lottie/LottieConfiguration.h"
#include "service/LoopbackProxy.h"

namespace {
// Empty when nothing is stored under "kAppTheme".
std::optional<long long> storedTheme() { return UserDefaults::standard().integer("kAppTheme"); }
}  // namespace

using LaunchTest = ShellTest;

// Each client starts in a state that launch must change: keyboard handling off, rendering on the
// main thread, no user id and no notification delegate.
TEST_F(LaunchTest, ConfiguresEveryClientBeforeTheSplashAppears) {
    KeyboardManager::shared().setEnable(false);
    LottieConfiguration::shared().setRenderingEngine(RenderingEngineOption::mainThread);
    BackendAnalytics::setUserID(std::nullopt);
    UNUserNotificationCenter::current().setDelegate({});
    launch();

    // The id is read off the main loop, so the launch never waits for the keychain.
    ASSERT_TRUE(waitFor([] { return BackendAnalytics::userID().has_value(); }));
    // The analytics user id is the keychain's device id, and it must not be empty.
    EXPECT_EQ(BackendAnalytics::userID(), KeychainService().getDeviceId());
    EXPECT_FALSE(BackendAnalytics::userID().value_or("").empty());
    auto config = RemoteConfig::remoteConfig();
    EXPECT_EQ(delegate->remoteConfig, config);
    EXPECT_EQ(config->configSettings().minimumFetchInterval, 0);
    EXPECT_EQ(config->listenerCount(), 1u);
    EXPECT_FALSE(config->configValue("server_ip").stringValue);  // nothing fetched or activated
    EXPECT_EQ(LottieConfiguration::shared().renderingEngine(), RenderingEngineOption::automatic);
    EXPECT_EQ(delegate->window, Router::shared().window);
    EXPECT_TRUE(splash());
    EXPECT_TRUE(Router::shared().window->isKeyWindow());
    EXPECT_TRUE(KeyboardManager::shared().enable());
    EXPECT_TRUE(AnalyticsClient::shared().isInitialized());
    EXPECT_TRUE(logged("start"));
    EXPECT_EQ(UNUserNotificationCenter::current().delegate(), delegate);
    // The launch itself neither asks for permission nor calls the service.
    EXPECT_EQ(UNUserNotificationCenter::current().authorizationRequestCount(), 0);
    // Queued work runs to completion before the check, so a request that launch had scheduled
    // would show up here.
    env.runUntilIdle();
    EXPECT_TRUE(service()->requests().empty());
}

TEST_F(LaunchTest, StoredThemeIsAppliedAndAnUnknownOneBecomesAutomatic) {
    struct Case {
        std::optional<long long> stored;
        long long applied;
        UIUserInterfaceStyle style;
    };
    // No stored theme gives 0 and unspecified, 2 gives dark, and the unknown 7 is rewritten to 0
    // and becomes unspecified.
    for (auto c : {Case{std::nullopt, 0, UIUserInterfaceStyle::unspecified}, Case{2, 2, UIUserInterfaceStyle::dark},
                   Case{7, 0, UIUserInterfaceStyle::unspecified}}) {
        SCOPED_TRACE(c.stored ? std::to_string(*c.stored) : "none");
        if (c.stored)
            UserDefaults::standard().set("kAppTheme", PropertyValue(std::int64_t{*c.stored}));
        else
            UserDefaults::standard().removeObject("kAppTheme");
        // The window is set to light before each launch, so every case proves that launch
        // overwrote the style.
        Router::shared().window->overrideUserInterfaceStyle = UIUserInterfaceStyle::light;
        launch();
        EXPECT_EQ(storedTheme(), c.applied);
        EXPECT_EQ(Router::shared().window->overrideUserInterfaceStyle, c.style);
    }
}

// A sign-in redirect and a string that is not a URL both get true from openURL.
TEST_F(LaunchTest, OpeningAURLAnswersTrueWhateverSignInSays) {
    launch();
    EXPECT_TRUE(delegate->openURL("com.googleusercontent.apps.corvel:/oauth2redirect?code=x"));
    EXPECT_TRUE(delegate->openURL("not a url"));
}

using PushProxyCheckTest = ShellTest;

// The check goes out once every pushed field is applied, so it reports, and
// travels through, the pushed proxy.
TEST_F(PushProxyCheckTest, CheckAfterAPushCarriesThePushedProxy) {
    if (!LoopbackProxy::isInstalled(LoopbackProxy::Kind::microsocks)) GTEST_SKIP() << "microsocks is not installed";
    auto relay = LoopbackProxy::start(LoopbackProxy::Kind::microsocks, "", "", "127.0.0.3");
    ASSERT_TRUE(relay);
    UserDefaultsHelper::shared().setMainDomain(service()->host() + "/v1/");
    auto& proxy = ProxyManager::shared();
    proxy.setTypeProxy(TypeProxy::https);
    proxy.setServer("127.0.0.2");  // the earlier proxy: nothing listens there
    proxy.setPort("1");
    proxy.save();
    // A new delegate is created after the earlier proxy is saved, so it starts with that proxy in
    // place.
    delegate = std::make_shared<AppDelegate>();
    AppDelegate::setShared(delegate);

    // The push's "d" field is this JSON serialised to a string. It points at the relay's port on
    // 127.0.0.1.
    const nlohmann::json pushed{{"p_enable", "true"}, {"p_type", "socks5"}, {"p_ip", "127.0.0.1"}, {"p_port", std::to_string(relay->port())}};
    delegate->handlePush({{"type", PropertyValue("change_proxy")}, {"d", PropertyValue(pushed.dump())}}, 0);

    // Exactly one proxy.info request must arrive.
    ASSERT_TRUE(waitFor([] { return service()->requests("proxy.info").size() == 1; }));
    const auto check = service()->requests("proxy.info")[0];
    EXPECT_EQ(check.fields.at("proxy_status"), "1");
    EXPECT_EQ(check.fields.at("proxy_ip"), "127.0.0.1");
    EXPECT_EQ(check.fields.at("proxy_type"), "socks5");
    EXPECT_TRUE(check.signatureValid);
    EXPECT_EQ(check.peerAddress, "127.0.0.3");
    // Once its answer is in, nothing of the check holds the delegate, and a
    // passed check leaves the pushed proxy on.
    EXPECT_TRUE(waitFor([this] { return delegate.use_count() == 1; }));
    EXPECT_TRUE(ProxyManager::shared().enabledProxy());
}
