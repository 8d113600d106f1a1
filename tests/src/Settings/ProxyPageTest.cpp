/*
 * Tests the proxy settings page end to end against a real proxy program listening on loopback,
 * once per proxy kind, and skips kinds whose program is not installed. Each test fills the form
 * through its alerts (type, server, port, optional login), then taps check or the enable switch.
 * The resulting request travels through the proxy to the test's service, which records its peer
 * address and fields. Outcomes show up as alert titles, toasts and stored settings. TearDown
 * resets the proxy session and reloads ProxyManager before the base teardown.
 */
#include "SettingsFixture.h"
#include "Settings/SettingsSubtitleSwitchCell.h"
#include "Settings/SettingsSwitchCell.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "service/LoopbackProxy.h"
#include "support/SmallDisk.h"

using Failure = ServiceStandIn::Failure;

// The proxy page against real proxies on loopback: the user fills it in
// through its alerts and taps its check, which goes through the proxy to the
// service stand-in.
class ProxyPageTest : public SettingsTest, public ::testing::WithParamInterface<LoopbackProxy::Kind> {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // GTEST_SKIP in SetUp skips the test body. The page is opened only when the proxy program
        // exists.
        if (!LoopbackProxy::isInstalled(GetParam())) GTEST_SKIP() << LoopbackProxy::programName(GetParam()) << " is not installed";
        open(TypeSettings::proxy, "settings_app_proxy");
    }
    void TearDown() override {
        NetworkProxyService::shared().resetSession();
        ProxyManager::shared().reload();
        SettingsTest::TearDown();
    }
    // Only this kind is an HTTP proxy, so the form picks "https" for it and "socks5" for the
    // other.
    bool isHTTP() const { return GetParam() == LoopbackProxy::Kind::tinyproxy; }

    void edit(int rowIndex, const std::string& text) {
        ASSERT_TRUE(tapRow(rowIndex));
        ASSERT_TRUE(alert());
        alert()->textFields().at(0)->setText(text);
        answer("Save");
    }
    // The helpers assume this row order: 0 enable switch, 1 type, 2 server, 3 port, 4 login
    // switch, 5 login, 6 password, 7 check.
    void fillIn(int port, std::optional<std::pair<std::string, std::string>> login) {
        ASSERT_TRUE(tapRow(1));
        answer(isHTTP() ? "https" : "socks5");
        edit(2, "127.0.0.1");
        edit(3, std::to_string(port));
        if (login) {
            // Login rows 5 and 6 are edited only after the row-4 switch has been turned on.
            auto cell = std::dynamic_pointer_cast<SettingsSwitchCell>(table()->cellForRow({0, 4}));
            ASSERT_TRUE(cell);
            ASSERT_TRUE(tap(cell->switchControl.lock()));
            edit(5, login->first);
            edit(6, login->second);
        }
    }
    // Taps "check" and waits for the alert that ends it.
    std::string check() {
        EXPECT_TRUE(tapRow(7));
        // The check runs asynchronously and ends with an alert. Its title is the result, or empty
        // if there is no alert or title.
        EXPECT_TRUE(waitFor([&] { return alert() != nullptr; }));
        auto shown = alert();
        return shown && shown->title() ? *shown->title() : "";
    }
    void switchProxy() {
        auto cell = std::dynamic_pointer_cast<SettingsSubtitleSwitchCell>(table()->cellForRow({0, 0}));
        ASSERT_TRUE(cell);
        ASSERT_TRUE(tap(cell->switchControl.lock()));
    }
};

TEST_P(ProxyPageTest, ACheckThroughTheProxySavesTheValues) {
    // The proxy demands this login, and its outgoing traffic leaves from 127.0.0.3. That lets the
    // service's peer address show whether a request passed through it.
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    fillIn(proxy->port(), std::make_pair("alice", "s3cret"));
    // Filling the form stores nothing. Values are written only after a successful check.
    EXPECT_EQ(UserDefaultsHelper::shared().proxyServer(), "") << "nothing is stored before the check";

    EXPECT_EQ(check(), "The proxy works");
    const auto requests = service()->requests("proxy.test");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].peerAddress, "127.0.0.3");
    EXPECT_TRUE(requests[0].signatureValid);
    // proxy_auth is "1" because a login was given. proxy_status is "0" because the proxy was never
    // switched on.
    const std::map<std::string, std::string> expected{{"proxy_ip", "127.0.0.1"},
                                                      {"proxy_port", std::to_string(proxy->port())},
                                                      {"proxy_type", isHTTP() ? "https" : "socks5"},
                                                      {"proxy_auth", "1"},
                                                      {"proxy_status", "0"},
                                                      {"device_token", "token-1"}};
    for (const auto& [key, value] : expected) EXPECT_EQ(requests[0].fields.at(key), value) << key;

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_EQ(settings.proxyServer(), "127.0.0.1");
    EXPECT_EQ(settings.proxyPort(), std::to_string(proxy->port()));
    EXPECT_EQ(settings.proxyLogin(), "alice");
    EXPECT_EQ(settings.proxyType(), isHTTP() ? TypeProxy::https : TypeProxy::socks5);
    // The password must be absent from user defaults, yet proxyPassword() still returns it.
    EXPECT_FALSE(settings.userDefaults().object(settings.kProxyPassword)) << "the password lives in the keychain only";
    EXPECT_EQ(settings.proxyPassword(), "s3cret");
    // Even this successful save records proxy.event.error_save, with the server address among its
    // properties.
    const auto saved = AnalyticsClient::shared().recorder().lastEvent("proxy.event.error_save");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->properties["proxy_ip"], "127.0.0.1");
}

// Without a login and with the proxy on, the form says so ("0" and "1").
TEST_P(ProxyPageTest, ACheckWithoutALoginSaysSoInItsForm) {
    auto proxy = LoopbackProxy::start(GetParam(), "", "", "127.0.0.3");
    ASSERT_TRUE(proxy);
    ProxyManager::shared().setEnabledProxy(true);
    fillIn(proxy->port(), std::nullopt);
    EXPECT_EQ(check(), "The proxy works");
    const auto requests = service()->requests("proxy.test");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].fields.at("proxy_auth"), "0");
    EXPECT_EQ(requests[0].fields.at("proxy_status"), "1");
}

// A password the keychain refuses is an error, and nothing of the check is
// kept: the stored values stay those of the last good check.
TEST_P(ProxyPageTest, APasswordTheKeychainRefusesSavesNothing) {
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    auto& settings = UserDefaultsHelper::shared();
    // Values from an earlier good check are stored first, so the test can show they survive a
    // failed save.
    settings.setProxyServer("old.example");
    settings.setProxyPort("1080");
    settings.setProxyLogin("bob");
    settings.setProxyPassword("old-secret");
    fillIn(proxy->port(), std::make_pair("alice", "s3cret"));

    // This keychain fails every add and update. It is installed only around the check, and the
    // previous keychain is put back before the stored values are read.
    auto keychain = std::make_shared<InMemoryKeychain>();
    keychain->failAdds(errSecNotAvailable);
    keychain->failUpdates(errSecNotAvailable);
    auto previous = Keychain::install(keychain);
    const auto shown = check();
    Keychain::install(previous);

    EXPECT_EQ(shown, LangManager::shared().localized("proxy_password_not_saved"));
    // The service did receive the check, so the failure lies only in saving.
    EXPECT_EQ(service()->requests("proxy.test").size(), 1u);
    EXPECT_EQ(settings.proxyServer(), "old.example");
    EXPECT_EQ(settings.proxyPort(), "1080");
    EXPECT_EQ(settings.proxyLogin(), "bob");
    EXPECT_EQ(settings.proxyPassword(), "old-secret");
    EXPECT_FALSE(settings.userDefaults().object(settings.kProxyPassword));
}

TEST_P(ProxyPageTest, ARefusedLoginOrADeadProxySwitchesTheProxyOff) {
    auto proxy = LoopbackProxy::start(GetParam(), "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(proxy);
    ProxyManager::shared().setEnabledProxy(true);
    UserDefaultsHelper::shared().setProxyEnabled(true);
    fillIn(proxy->port(), std::make_pair("alice", "wrong"));
    // With the wrong password the proxy refuses the login, so no request reaches the service.
    EXPECT_NE(check(), "The proxy works");
    EXPECT_TRUE(service()->requests("proxy.test").empty());
    // A failed check turns the proxy off in the settings, in ProxyManager and on the switch row.
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled());
    EXPECT_FALSE(ProxyManager::shared().enabledProxy());
    EXPECT_FALSE(row(0)->selected);
    EXPECT_EQ(UserDefaultsHelper::shared().proxyServer(), "") << "a failed check saves nothing";
    // The error_save event is recorded on this failure as well.
    EXPECT_TRUE(AnalyticsClient::shared().recorder().lastEvent("proxy.event.error_save"));

    const int deadPort = proxy->port();
    { auto gone = std::move(proxy); }
    // The first failure's alert is dismissed and the password corrected, so the second check can
    // fail only on the dead port.
    answer("OK");
    edit(6, "s3cret");
    edit(3, std::to_string(deadPort));
    EXPECT_NE(check(), "The proxy works");
    EXPECT_TRUE(service()->requests("proxy.test").empty());
}

TEST_P(ProxyPageTest, TheSwitchTellsTheServiceThroughTheNewRoute) {
    auto proxy = LoopbackProxy::start(GetParam(), "", "", "127.0.0.3");
    ASSERT_TRUE(proxy);
    switchProxy();
    // Switching on with no server stored does nothing and sends no proxy.info request.
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled()) << "no server yet: nothing happens";
    EXPECT_FALSE(row(0)->selected);
    EXPECT_TRUE(service()->requests("proxy.info").empty());

    fillIn(proxy->port(), std::nullopt);
    switchProxy();
    EXPECT_TRUE(UserDefaultsHelper::shared().proxyEnabled());
    // The row shows the switch as on only after the service has answered.
    EXPECT_TRUE(waitFor([&] { return row(0)->selected; })) << "the switch shows on once the service has answered";
    ASSERT_FALSE(service()->requests("proxy.info").empty());
    auto info = service()->requests("proxy.info")[0];
    EXPECT_EQ(info.peerAddress, "127.0.0.3");
    EXPECT_EQ(info.fields.at("proxy_status"), "1");
    const auto enabled = AnalyticsClient::shared().recorder().lastEvent("proxy.btn.enable_proxy");
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled->properties["proxy_ip"], "127.0.0.1");

    // A refused "proxy.info" turns the switch back.
    service()->fail("proxy.info", Failure::errorEnvelope(9, "proxy_refused"));
    switchProxy();
    ASSERT_TRUE(waitFor([&] { return service()->requests("proxy.info").size() == 2; }));
    // The wait's result is ignored, and the following EXPECT reports the outcome.
    waitFor([&] { return UserDefaultsHelper::shared().proxyEnabled(); });
    EXPECT_TRUE(UserDefaultsHelper::shared().proxyEnabled());
    EXPECT_NE(service()->requests("proxy.info")[1].peerAddress, "127.0.0.3") << "switched off, it goes directly";
    EXPECT_TRUE(row(0)->selected);
}

// A check that passes while the disk is full keeps none of the values the
// store cannot take: the page says so and shows what is stored.
TEST_P(ProxyPageTest, ValuesTheDiskCannotTakeAreNotKept) {
    auto proxy = LoopbackProxy::start(GetParam(), "", "", "127.0.0.3");
    ASSERT_TRUE(proxy);
    // A small disk is mounted over the test root. The test is skipped when that is not possible.
    SmallDisk disk(env.root());
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    fillIn(proxy->port(), std::nullopt);
    // The disk is filled after the form but before the check, so the check passes and only saving
    // fails.
    disk.fill();
    ASSERT_TRUE(tapRow(7));
    ASSERT_TRUE(waitFor([&] { return !toast().empty(); }));
    EXPECT_NE(toast().find("The change could not be saved."), std::string::npos) << toast();
    EXPECT_FALSE(alert()) << "no word of a proxy that works";
    // The service did receive the check, while neither the settings nor ProxyManager keep the
    // server or port.
    EXPECT_EQ(service()->requests("proxy.test").size(), 1u);
    EXPECT_EQ(UserDefaultsHelper::shared().proxyServer(), "");
    EXPECT_EQ(ProxyManager::shared().server(), "");
    EXPECT_EQ(ProxyManager::shared().port(), "");
}

// Neither the check nor the switch goes anywhere with an address no proxy
// session can be built on: the alert says which part is wrong, in the
// language shown (Persian here, from its pack).
TEST_P(ProxyPageTest, ABadServerOrPortIsRefusedBeforeAnyConnection) {
    // The Persian pack is stored and made the app language, so the alerts are compared with that
    // pack's own strings.
    storePack("fa");
    UserDefaultsHelper::shared().setAppLanguage("fa");
    open(TypeSettings::proxy, "settings_app_proxy");
    const auto persian = LanguagePacks::pack("fa")["contents"];
    const auto badServer = persian.value("proxy_server_invalid", std::string());
    const auto badPort = persian.value("proxy_port_invalid", std::string());
    ASSERT_FALSE(badServer.empty());
    ASSERT_FALSE(badPort.empty());
    // A host name, an out-of-range octet, an IPv6 address and an address carrying "@" are refused
    // as servers. 0, 65536 and a port containing a letter are refused as ports.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases{
        {"proxy host", "8080", badServer},   {"999.1.1.1", "8080", badServer}, {"::1", "8080", badServer},
        {"127.0.0.1@evil.test", "8080", badServer}, {"127.0.0.1", "0", badPort}, {"127.0.0.1", "65536", badPort},
        {"127.0.0.1", "80a", badPort}};
    for (const auto& [server, port, problem] : cases) {
        SCOPED_TRACE(server + ":" + port);
        auto& manager = ProxyManager::shared();
        // The values are set on ProxyManager directly rather than through the form's alerts, so
        // the check and the switch meet them as stored.
        manager.setServer(server);
        manager.setPort(port);
        EXPECT_EQ(check(), problem);
        answer("OK");
        // The switch refuses the same address with the same alert, and the proxy stays off
        // everywhere.
        switchProxy();
        ASSERT_TRUE(alert());
        EXPECT_EQ(alert()->title(), problem);
        answer("OK");
        EXPECT_FALSE(manager.enabledProxy());
        EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled());
        EXPECT_FALSE(row(0)->selected);
    }
    // No case sends any request to the service.
    EXPECT_TRUE(service()->requests("proxy.test").empty());
    EXPECT_TRUE(service()->requests("proxy.info").empty());
}

// Each instantiation is named after its proxy program, so the test names show which proxy ran.
INSTANTIATE_TEST_SUITE_P(Proxies, ProxyPageTest, ::testing::Values(LoopbackProxy::Kind::tinyproxy, LoopbackProxy::Kind::microsocks),
                         [](const auto& info) { return std::string(LoopbackProxy::programName(info.param)); });
