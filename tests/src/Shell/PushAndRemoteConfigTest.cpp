/*
 * Tests how the app delegate applies pushes and remote-config updates. A "change_server_domen"
 * push replaces the stored main domain. A "change_proxy" push rewrites the proxy settings held by
 * ProxyManager and by the stored defaults, and a "proxy.info" check then decides whether the proxy
 * stays on. Every test starts with a fresh AppDelegate installed as the shared one, a fixed main
 * domain and the proxy state `before`, so any change shows as a difference from those values.
 * current() and stored() read the same seven fields from the live manager and from the defaults,
 * which catches one side being updated without the other.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include "API/RequestAppError.h"
#include "ShellFixture.h"
#include "foundation/Paths.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/SmallDisk.h"
#include "service/LoopbackProxy.h"

namespace {
// Builds the notification dictionary the way pushes arrive: "type" as text and "d" as the JSON
// object serialized to a string, which the handler has to parse.
PropertyDictionary payload(const std::string& type, const nlohmann::json& d) {
    return {{"type", PropertyValue(type)}, {"d", PropertyValue(d.dump())}};
}

// The defaulted == compares all seven fields, so EXPECT_EQ reports any single difference.
struct ProxyState {
    bool enabled;
    TypeProxy type;
    std::string server, port;
    bool auth;
    std::string login, password;
    bool operator==(const ProxyState&) const = default;
};

ProxyState current() {
    auto& p = ProxyManager::shared();
    return {p.enabledProxy(), p.typeProxy(), p.server(), p.port(), p.auth(), p.login(), p.password()};
}

ProxyState stored() {
    auto& s = UserDefaultsHelper::shared();
    return {s.proxyEnabled(), s.proxyType(), s.proxyServer(), s.proxyPort(), s.proxyAuth(), s.proxyLogin(), s.proxyPassword()};
}

// Sets every field on the manager and saves it. It also writes the enabled and auth flags straight
// into the defaults, so the stored side holds them too.
void setProxy(const ProxyState& state) {
    auto& p = ProxyManager::shared();
    p.setEnabledProxy(state.enabled);
    p.setTypeProxy(state.type);
    p.setServer(state.server);
    p.setPort(state.port);
    p.setAuth(state.auth);
    p.setLogin(state.login);
    p.setPassword(state.password);
    p.save();
    UserDefaultsHelper::shared().setProxyEnabled(state.enabled);
    UserDefaultsHelper::shared().setProxyAuth(state.auth);
}

// A disabled https proxy that has credentials, so each field a push changes shows up as a visible
// difference.
const ProxyState before{false, TypeProxy::https, "10.0.0.1", "3128", true, "old-user", "old-pass"};
}  // namespace

class PushTest : public ShellTest {
protected:
    // Installs the delegate as the shared one before resetting the domain and proxy that every
    // test compares against.
    void SetUp() override {
        ShellTest::SetUp();
        delegate = std::make_shared<AppDelegate>();
        AppDelegate::setShared(delegate);
        UserDefaultsHelper::shared().setMainDomain("127.0.0.1:9/v1/");
        setProxy(before);
    }
    // Counts analytics events whose type starts with "push.", so any push event is caught without
    // naming each one.
    int pushEvents() {
        int count = 0;
        for (const auto& e : AnalyticsClient::shared().recorder().events())
            if (e.eventType.rfind("push.", 0) == 0) ++count;
        return count;
    }
};

TEST_F(PushTest, MalformedPayloadsChangeNothing) {
    struct Case {
        const char* name;
        PropertyDictionary payload;
    };
    const Case cases[] = {
        {"no type", {{"d", PropertyValue(R"({"server_domen":"api.corvel.test"})")}}},
        {"unknown type", payload("change_everything", {{"server_domen", "api.corvel.test"}})},
        {"type not text", {{"type", PropertyValue(7)}, {"d", PropertyValue(R"({"server_domen":"api.corvel.test"})")}}},
        {"no d", {{"type", PropertyValue("change_server_domen")}}},
        {"d a dictionary", {{"type", PropertyValue("change_proxy")}, {"d", PropertyValue(PropertyDictionary{{"p_enable", PropertyValue("true")}})}}},
        {"d not JSON", {{"type", PropertyValue("change_proxy")}, {"d", PropertyValue("p_enable=true")}}},
        {"d a JSON array", {{"type", PropertyValue("change_proxy")}, {"d", PropertyValue(R"(["true"])")}}},
        {"server_domen a number", payload("change_server_domen", {{"server_domen", 5}})},
        {"server_domen empty", payload("change_server_domen", {{"server_domen", ""}})},
        {"server_domen plain http", payload("change_server_domen", {{"server_domen", "http://api.corvel.test/v1/"}})},
        {"server_domen other text", payload("change_server_domen", {{"server_domen", "not an address"}})},
    };
    for (const auto& c : cases) {
        delegate->handlePush(c.payload, 0);
        // Runs deferred work, so a change made later than handlePush would still show up.
        env.runUntilIdle();
        EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), "127.0.0.1:9/v1/") << c.name;
        EXPECT_EQ(current(), before) << c.name;
        EXPECT_EQ(pushEvents(), 0) << c.name;
    }
    // None of the rejected payloads may have caused a request.
    EXPECT_TRUE(service()->requests().empty());
}

TEST_F(PushTest, ServerDomainIsStoredAndLogged) {
    // A domain without a scheme and an https one with a port are both stored verbatim. Each is
    // logged as "push.change_ip" carrying the same text.
    for (const char* address : {"api.corvel.test/v1/", "https://api2.corvel.test:8443/v1/"}) {
        delegate->handlePush(payload("change_server_domen", {{"server_domen", address}}), 0);
        EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), address);
        const auto changed = AnalyticsClient::shared().recorder().lastEvent("push.change_ip");
        ASSERT_TRUE(changed) << address;
        EXPECT_EQ(changed->properties["server_ip"], address);
    }
}

TEST_F(PushTest, ProxyFieldsApplyAsTheyAreGiven) {
    struct Case {
        const char* name;
        nlohmann::json d;
        ProxyState expected;
    };
    // The rules these cases pin: p_enable counts only when it is exactly "true", otherwise the
    // proxy is off. An unknown p_type keeps the current type. p_port is taken as any text.
    // Credentials change only with need_auth: "false" clears them, "true" takes the given ones,
    // and no need_auth keeps the old ones. Values that are not JSON strings are ignored.
    const Case cases[] = {
        {"empty object", nlohmann::json::object(), before},
        {"p_enable not exactly true", {{"p_enable", "TRUE"}, {"p_ip", "10.0.0.2"}},
         {false, TypeProxy::https, "10.0.0.2", "3128", true, "old-user", "old-pass"}},
        {"p_enable 1", {{"p_enable", "1"}}, before},
        {"unknown kind", {{"p_type", "ftp"}, {"p_port", "8080"}}, {false, TypeProxy::https, "10.0.0.1", "8080", true, "old-user", "old-pass"}},
        {"socks5 and a port that is no number", {{"p_type", "socks5"}, {"p_port", "abc"}},
         {false, TypeProxy::socks5, "10.0.0.1", "abc", true, "old-user", "old-pass"}},
        {"need_auth false clears credentials", {{"need_auth", "false"}, {"p_login", "new"}, {"p_password", "new"}},
         {false, TypeProxy::https, "10.0.0.1", "3128", false, "", ""}},
        {"no need_auth keeps credentials", {{"p_login", "new"}, {"p_password", "new"}}, before},
        {"need_auth true takes credentials", {{"need_auth", "true"}, {"p_login", "new-user"}, {"p_password", "new-pass"}},
         {false, TypeProxy::https, "10.0.0.1", "3128", true, "new-user", "new-pass"}},
        {"fields of the wrong JSON type", {{"p_enable", true}, {"p_ip", 5}, {"p_port", 8080}, {"need_auth", true}, {"p_type", nullptr}},
         before},
    };
    for (const auto& c : cases) {
        setProxy(before);
        int switchCalls = 0;
        // Adds 1 for a call with true and 100 for a call with false. A total of exactly 1
        // therefore means a single call, with true.
        ProxyManager::shared().setUpdateSwitch([&switchCalls](bool value) { switchCalls += value ? 1 : 100; });
        AnalyticsClient::shared().recorder().clear();

        delegate->handlePush(payload("change_proxy", c.d), 0);

        EXPECT_EQ(current(), c.expected) << c.name;
        EXPECT_EQ(stored(), c.expected) << c.name;
        EXPECT_EQ(switchCalls, 1) << c.name;
        auto event = AnalyticsClient::shared().recorder().lastEvent("push.change_proxy");
        ASSERT_TRUE(event) << c.name;
        // The event reports the server the proxy has after the change.
        EXPECT_EQ(event->properties["proxy_ip"], c.expected.server) << c.name;
    }
    // Every expected state here is disabled, so no "proxy.info" check may follow.
    env.runUntilIdle();
    EXPECT_TRUE(service()->requests("proxy.info").empty());
}

// A kill between two writes once left one push's server with the previous
// one's port: the whole change is one rename of the store's file.
TEST_F(PushTest, APushedProxyIsOneWriteOfTheStore) {
    // Each write of the store makes a temporary file of its own.
    const std::string temporaryPrefix = "." + Paths::userDefaultsFile().filename().string() + ".tmp.";
    // Watches the directory of the defaults file for newly created entries. Each store write
    // creates a temporary file with the prefix, so counting those creations counts writes.
    // IN_NONBLOCK makes read fail once the queued events are drained, which ends the loop.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, Paths::userDefaultsFile().parent_path().c_str(), IN_CREATE), 0);
    delegate->handlePush(payload("change_proxy", {{"p_enable", "false"}, {"p_type", "socks5"}, {"p_ip", "10.0.0.9"}, {"p_port", "1080"},
                                                  {"need_auth", "true"}, {"p_login", "new-user"}, {"p_password", "new-pass"}}),
                         0);
    int stores = 0;
    alignas(inotify_event) char buffer[4096];
    // Records vary in length: each is the fixed header followed by len bytes of name, so the
    // offset advances by both.
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t offset = 0; offset < length; offset += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + offset)->len)
            if (std::string(reinterpret_cast<inotify_event*>(buffer + offset)->name).rfind(temporaryPrefix, 0) == 0) ++stores;
    ::close(watch);
    // All seven pushed fields go in with one write.
    EXPECT_EQ(stores, 1);
    const ProxyState pushed{false, TypeProxy::socks5, "10.0.0.9", "1080", true, "new-user", "new-pass"};
    EXPECT_EQ(stored(), pushed);
    EXPECT_EQ(current(), pushed);
}

TEST_F(PushTest, APushTheStoreCannotTakeIsNotAppliedAtAll) {
    // A 256 KiB filesystem under the test root is filled, so the store's write fails. The test is
    // skipped where such a disk cannot be mounted.
    SmallDisk disk(env.root(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    disk.fill();
    int switchCalls = 0;
    ProxyManager::shared().setUpdateSwitch([&switchCalls](bool) { ++switchCalls; });
    delegate->handlePush(payload("change_proxy", {{"p_enable", "true"}, {"p_ip", "10.0.0.9"}, {"p_port", "1080"}}), 0);
    EXPECT_EQ(current(), before);
    EXPECT_EQ(stored(), before);
    // Nothing is applied: the switch is not called, no push event is logged and no check is sent.
    EXPECT_EQ(switchCalls, 0);
    EXPECT_EQ(pushEvents(), 0);
    EXPECT_TRUE(printed("The pushed proxy could not be stored; the app keeps the one it had"));
    env.runUntilIdle();
    EXPECT_TRUE(service()->requests("proxy.info").empty());
}

// A pushed password the keychain refuses once left the new server stored with
// the old password: nothing of the push is kept.
TEST_F(PushTest, APushedPasswordTheKeychainRefusesIsNotAppliedAtAll) {
    // The keychain refuses both adds and updates, so the password cannot be saved whether it is
    // new or replaces an old one. The previous keychain is put back before the checks, so the
    // failing one affects only the handling of the push.
    auto keychain = std::make_shared<InMemoryKeychain>();
    keychain->failAdds(errSecNotAvailable);
    keychain->failUpdates(errSecNotAvailable);
    auto previous = Keychain::install(keychain);
    delegate->handlePush(payload("change_proxy", {{"p_ip", "10.0.0.9"}, {"p_port", "1080"}, {"need_auth", "true"},
                                                  {"p_login", "new-user"}, {"p_password", "new-pass"}}),
                         0);
    Keychain::install(previous);
    EXPECT_EQ(current(), before);
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(pushEvents(), 0);
    EXPECT_TRUE(printed("The pushed proxy could not be stored; the app keeps the one it had"));
}

TEST_F(PushTest, ProxyCheckGoesThroughThePushedProxy) {
    if (!LoopbackProxy::isInstalled(LoopbackProxy::Kind::tinyproxy)) GTEST_SKIP() << "tinyproxy is not installed";
    auto relay = LoopbackProxy::start(LoopbackProxy::Kind::tinyproxy, "alice", "s3cret", "127.0.0.3");
    ASSERT_TRUE(relay);
    // Points the main domain at the test service so the check can reach it.
    UserDefaultsHelper::shared().setMainDomain(service()->host() + "/v1/");

    delegate->handlePush(payload("change_proxy", {{"p_enable", "true"},
                                                  {"p_type", "https"},
                                                  {"p_ip", "127.0.0.1"},
                                                  {"p_port", std::to_string(relay->port())},
                                                  {"need_auth", "true"},
                                                  {"p_login", "alice"},
                                                  {"p_password", "s3cret"}}),
                         0);

    ASSERT_TRUE(waitFor([] { return !service()->requests("proxy.info").empty(); }));
    env.runUntilIdle();
    auto check = service()->requests("proxy.info").front();
    EXPECT_EQ(check.peerAddress, "127.0.0.3");
    // A successful check leaves the proxy on in the manager and in the defaults.
    EXPECT_TRUE(ProxyManager::shared().enabledProxy());
    EXPECT_TRUE(UserDefaultsHelper::shared().proxyEnabled());
}

// The pushed proxy is on as soon as the push is handled, before the check runs. After the failed
// check it is off, but the pushed server and port stay. Type and credentials stay as in `before`
// because the push gave none.
TEST_F(PushTest, UnreachablePushedProxyIsSwitchedOffButKeepsItsFields) {
    delegate->handlePush(payload("change_proxy", {{"p_enable", "true"}, {"p_ip", "127.0.0.1"}, {"p_port", "1"}}), 0);
    EXPECT_TRUE(ProxyManager::shared().enabledProxy());

    ASSERT_TRUE(waitFor([] { return !ProxyManager::shared().enabledProxy(); }));
    EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled());
    EXPECT_EQ(stored(), (ProxyState{false, TypeProxy::https, "127.0.0.1", "1", true, "old-user", "old-pass"}));
}

TEST_F(PushTest, EveryFailedCheckLeavesTheProxyOff) {
    auto pushed = payload("change_proxy", {{"p_enable", "true"}});
    ProxyManager::shared().setEnabledProxy(true);
    for (int delivery = 0; delivery < 2; ++delivery) {
        // A failure that is delivered again keeps the proxy off each time.
        delegate->handleProxyInfoResult(ApiResult::failure(RequestAppError::unknownError()), pushed);
        EXPECT_FALSE(ProxyManager::shared().enabledProxy()) << delivery;
        EXPECT_FALSE(UserDefaultsHelper::shared().proxyEnabled()) << delivery;
    }
    // A later success does not turn the proxy back on.
    delegate->handleProxyInfoResult(ApiResult::success(nlohmann::json::object()), pushed);
    EXPECT_FALSE(ProxyManager::shared().enabledProxy());
}

TEST_F(PushTest, RetryAppliesThePayloadAgainWithTheNextAttempt) {
    auto pushed = payload("change_proxy", {{"p_enable", "true"}, {"p_ip", "127.0.0.1"}, {"p_port", "1"}});
    // A retry applies the payload again later, not within this call, so the event only appears
    // once deferred work runs. The first-load tests show attempt 1 printing "TIMEOUT 10".
    delegate->handleProxyInfoResult(ApiResult::retry(2), pushed);
    EXPECT_FALSE(AnalyticsClient::shared().recorder().lastEvent("push.change_proxy"));
    env.runUntilIdle();
    EXPECT_TRUE(AnalyticsClient::shared().recorder().lastEvent("push.change_proxy"));
    EXPECT_TRUE(printed("TIMEOUT 15"));
}

// Covers three entry points that each take a payload: a notification shown in the foreground, an
// opened notification, and a background delivery. The foreground completion's option mask is
// pinned.
TEST_F(PushTest, EachNotificationCallbackHandsOverItsPayload) {
    auto pushed = payload("change_server_domen", {{"server_domen", "api.corvel.test/v1/"}});
    unsigned shownWith = 0;
    UNUserNotificationCenter::current().setDelegate(delegate);
    UNUserNotificationCenter::current().presentNotification(pushed, [&shownWith](unsigned options) { shownWith = options; });
    env.runUntilIdle();
    EXPECT_EQ(shownWith, 27u);
    EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), "api.corvel.test/v1/");

    UNUserNotificationCenter::current().openNotification(payload("change_server_domen", {{"server_domen", "b.corvel.test"}}));
    env.runUntilIdle();
    EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), "b.corvel.test");

    std::optional<UIBackgroundFetchResult> fetched;
    auto secret = payload("change_proxy", {{"p_password", "hunter2"}});
    delegate->didReceiveRemoteNotification(secret, [&fetched](UIBackgroundFetchResult r) { fetched = r; });
    EXPECT_EQ(fetched, UIBackgroundFetchResult::newData);
    // No captured output line may contain the pushed password. The printed payload keeps only its
    // "type".
    for (const auto& line : StandardOutput::captured()) EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_TRUE(printed(R"(didReceiveRemoteNotification + {"type":"change_proxy"})"));
}

TEST_F(PushTest, DeviceTokenIsPrintedAsLowerCaseHex) {
    // Each byte is printed as two lowercase hex digits, keeping the leading zero: 0x0A gives "0a"
    // and 0xFF gives "ff".
    delegate->didRegisterForRemoteNotificationsWithDeviceToken(Data{0x0A, 0xFF});
    EXPECT_TRUE(printed("APNs token retrieved: 0aff"));
    EXPECT_EQ(Messaging::messaging().apnsToken(), (Data{0x0A, 0xFF}));
}

using RemoteConfigTest = PushTest;

// Shares PushTest's setup. The cases run in order, and each expected value follows from the case
// before: an empty value or a "javascript:" value is not usable, so the https address stored by
// the second case remains.
TEST_F(RemoteConfigTest, ActivatedServerAddressReplacesTheStoredOneWhenUsable) {
    struct Case {
        const char* value;
        const char* stored;
    };
    launch();
    for (auto c : {Case{"api.corvel.test/v1/", "api.corvel.test/v1/"}, Case{"https://b.corvel.test/v1/", "https://b.corvel.test/v1/"},
                   Case{"", "https://b.corvel.test/v1/"}, Case{"javascript:alert(1)", "https://b.corvel.test/v1/"}}) {
        RemoteConfig::remoteConfig()->deliverUpdate({{"server_ip", c.value}});
        env.runUntilIdle();
        EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), c.stored) << c.value;
    }
    EXPECT_TRUE(printed(R"(Updated keys: ["server_ip"])"));
}

TEST_F(RemoteConfigTest, UnchangedActivationStillRewritesAndErrorsChangeNothing) {
    launch();
    // A second activation with the same value writes it again, replacing the local change made in
    // between.
    RemoteConfig::remoteConfig()->deliverUpdate({{"server_ip", "api.corvel.test/v1/"}});
    env.runUntilIdle();
    UserDefaultsHelper::shared().setMainDomain("elsewhere.test/v1/");
    RemoteConfig::remoteConfig()->deliverUpdate({{"server_ip", "api.corvel.test/v1/"}});
    env.runUntilIdle();
    EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), "api.corvel.test/v1/");

    // A failed activation and a closed update stream both leave the stored domain unchanged. The
    // stream error is printed in the format asserted below.
    RemoteConfig::remoteConfig()->failNextActivation(BackendError{"Backend", 8003, "activation failed"});
    RemoteConfig::remoteConfig()->deliverUpdate({{"server_ip", "c.corvel.test"}});
    RemoteConfig::remoteConfig()->deliverError(BackendError{"Backend", 8001, "stream closed"});
    env.runUntilIdle();
    EXPECT_EQ(UserDefaultsHelper::shared().mainDomain(), "api.corvel.test/v1/");
    EXPECT_TRUE(printed(R"(Error listening for config updates: Optional(Error Domain=Backend Code=8001 "stream closed"))"));
}
