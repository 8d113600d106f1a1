/*
 * Tests the VPN connection controller, OpenVPNManager, through the VPNManagerTest fixture. They
 * cover which config request it makes, how retries, failures and replies are handled, which tunnel
 * start a reply leads to, and how disconnects cancel requests and stop starts at any step. The
 * fixture's script records each API call with its method, location id, attempt, observer and
 * cancel flag, and answers calls only when a test says so. The env's manual scheduler and clock
 * decide when queued work runs, so a test can act between steps. The fixture's failures, errors,
 * logged and printed report what the controller emitted.
 */
#include <gtest/gtest.h>

#include "API/Models/UserDefaultsCodable.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "VPNManagerFixture.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "openvpn/Keychain.h"
#include "openvpn/VPNNotification.h"

namespace {

using ConnectionControllerTest = VPNManagerTest;

// Stores a MainItem under kUserSettings, with or without a user and its is_auth flag, which is
// what the tests vary to choose between the signed-in and anonymous requests.
void cacheUser(std::optional<bool> isAuth, bool withUser = true) {
    MainItem item;
    if (withUser) {
        item.user = std::make_shared<MainUser>();
        item.user->is_auth = isAuth;
    }
    saveCodable(UserDefaultsHelper::shared().userDefaults(), item, UserDefaultsHelper::shared().kUserSettings);
}

TEST_F(ConnectionControllerTest, AsksForTheSelectedLocationWithOrWithoutAccount) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* method;
        const char* location;
    };
    // Only a cached user whose is_auth is true leads to server.get; in every other case the
    // controller asks server.get.no_auth with location "0".
    const std::vector<Case> cases{
        {"nothing cached, no location", [] {}, "server.get.no_auth", "0"},
        {"cached reply without user", [] { cacheUser(true, false); }, "server.get.no_auth", "0"},
        {"is_auth absent", [] { cacheUser(std::nullopt); }, "server.get.no_auth", "0"},
        {"is_auth false", [] { cacheUser(false); }, "server.get.no_auth", "0"},
        {"signed in, location 3",
         [] {
             cacheUser(true);
             UserDefaultsHelper::shared().setServerId("3");
         },
         "server.get", "3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both stored keys are cleared so each case starts from nothing cached, whatever the case
        // before left.
        UserDefaultsHelper::shared().userDefaults().removeObject(UserDefaultsHelper::shared().kUserSettings);
        UserDefaultsHelper::shared().userDefaults().removeObject(UserDefaultsHelper::shared().kServer);
        c.arrange();
        manager->requestConfig(0);
        ASSERT_FALSE(script.calls.empty());
        EXPECT_EQ(script.calls.back().method, c.method);
        EXPECT_EQ(script.calls.back().locationId, c.location);
        // requestConfig(0) is expected to send attempt 0.
        EXPECT_EQ(script.calls.back().attempt, 0);
    }
}

TEST_F(ConnectionControllerTest, RetryAsksAgainWithTheValuesOfThatTime) {
    manager->requestConfig(0);
    // The user and server change after the first request but before its retry, so the retry must
    // read the values anew.
    cacheUser(true);
    UserDefaultsHelper::shared().setServerId("2");
    script.reply(ApiResult::retry(1));
    // A retry(1) reply is expected to make a second call with attempt 1, "server.get" and location
    // "2", and to report no failure.
    ASSERT_EQ(script.calls.size(), 2u);
    EXPECT_EQ(script.calls[1].attempt, 1);
    EXPECT_EQ(script.calls[1].method, "server.get");
    EXPECT_EQ(script.calls[1].locationId, "2");
    EXPECT_TRUE(failures.empty());
}

TEST_F(ConnectionControllerTest, FailedRequestEmitsFailureThenText) {
    std::vector<std::string> order;
    // Both subscriptions record into one vector, so the check can see that failConnected comes
    // before the error text.
    manager->failConnected.subscribe([&](bool) { order.push_back("failConnected"); }).disposed(bag);
    manager->error.subscribe([&](const std::string&) { order.push_back("error"); }).disposed(bag);
    manager->requestConfig(0);
    script.reply(ApiResult::failure(RequestAppError::textError("no such location", 404)));
    EXPECT_EQ(order, (std::vector<std::string>{"failConnected", "error"}));
    EXPECT_EQ(failures, std::vector<bool>{true});
    EXPECT_EQ(errors, std::vector<std::string>{RequestAppError::textError("no such location", 404).text()});
    // A failed request leaves no config and never logs the enable event.
    EXPECT_FALSE(manager->cfg());
    EXPECT_FALSE(logged("main.vpn.btn.enable"));
}

// Which start a reply leads to.
TEST_F(ConnectionControllerTest, DispatchesTheReplyOnItsProtocolAndConfig) {
    // openVPN connects with the reply's credentials. openVPNRefused logs the enable event, then
    // fails and prints "vpn profile error". proxyEngine logs no enable event and selects a
    // profile.
    enum class Path { openVPN, openVPNRefused, proxyEngine };
    struct Case {
        const char* name;
        nlohmann::json reply;
        Path path;
    };
    const std::string vless = vlessConfig().dump();
    // Protocol matching is case-sensitive: "OVPN", a missing protocol and a non-string protocol
    // all go to the proxy engine. A non-string config or an empty reply is refused.
    const std::vector<Case> cases{
        {"ovpn with config",
         {{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "u"}, {"auth_token", "t0ken"}},
         Path::openVPN},
        {"ovpn without config", {{"protocol", "ovpn"}}, Path::openVPNRefused},
        {"OVPN in other case", {{"protocol", "OVPN"}, {"config", vless}}, Path::proxyEngine},
        {"config without protocol", {{"config", vless}}, Path::proxyEngine},
        {"vless with numeric config", {{"protocol", "vless"}, {"config", 42}}, Path::openVPNRefused},
        {"empty reply", nlohmann::json::object(), Path::openVPNRefused},
        {"protocol of another type", {{"protocol", 1}, {"config", vless}}, Path::proxyEngine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AnalyticsClient::shared().recorder().clear();
        failures.clear();
        // The selection before the request is recorded, so a profile selected earlier can be
        // checked to stay selected.
        const auto selectedBefore = SharedPreferences::selectedProfileID();
        manager->requestConfig(0);
        script.replySuccess(c.reply);
        env.runUntilIdle();
        switch (c.path) {
            case Path::openVPN:
                EXPECT_TRUE(logged("main.vpn.btn.enable"));
                EXPECT_TRUE(failures.empty());
                ASSERT_TRUE(manager->cfg());
                EXPECT_EQ(manager->cfg()->username, "u");
                // The auth token is expected in the OpenVPN keychain under the reply's user name.
                EXPECT_EQ(OpenVPN::Keychain(OpenVPNManager::appGroup).password("u", openVPNBundle), "t0ken");
                break;
            case Path::openVPNRefused:
                EXPECT_TRUE(logged("main.vpn.btn.enable"));
                EXPECT_EQ(failures, std::vector<bool>{true});
                EXPECT_TRUE(printed("vpn profile error"));
                break;
            case Path::proxyEngine:
                EXPECT_FALSE(logged("main.vpn.btn.enable"));
                EXPECT_TRUE(failures.empty());
                // A selected id of -1 means no profile is selected.
                EXPECT_NE(SharedPreferences::selectedProfileID(), -1);
                if (selectedBefore != -1) {
                    EXPECT_EQ(SharedPreferences::selectedProfileID(), selectedBefore);
                }
                break;
        }
        EXPECT_TRUE(errors.empty());
        // Each case ends disconnected and idle, so the next starts with no tunnel.
        manager->disconnect();
        env.runUntilIdle();
    }
}

TEST_F(ConnectionControllerTest, ReplyAfterTheControllerIsGoneIsDropped) {
    manager->requestConfig(0);
    ASSERT_EQ(script.calls.size(), 1u);
    // A copy of the observer lets replies arrive after the controller is destroyed.
    auto observer = script.calls.back().observer;
    auto failConnected = manager->failConnected;  // keeps the subject, and the test's subscription, alive
    manager.reset();
    // Destroying the controller is expected to cancel its pending call.
    EXPECT_TRUE(*script.calls.back().cancelled);
    // Neither a late success nor a late failure may start anything, store a password or install a
    // configuration.
    observer.onNext(ApiResult::success({{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "late"}}));
    observer.onNext(ApiResult::failure(RequestAppError::unknownError()));
    env.runUntilIdle();
    EXPECT_TRUE(failures.empty());
    EXPECT_FALSE(logged("main.vpn.btn.enable"));
    EXPECT_FALSE(OpenVPN::Keychain(OpenVPNManager::appGroup).password("late", openVPNBundle));
    EXPECT_TRUE(configurations().empty());
    manager = std::make_shared<OpenVPNManager>(script.engine());  // for TearDown
}

TEST_F(ConnectionControllerTest, DisconnectCancelsAPendingRequestAndItsRetries) {
    manager->requestConfig(0);
    manager->disconnect();
    ASSERT_EQ(script.calls.size(), 1u);
    // The cancel flag is set on the one call that was made.
    EXPECT_TRUE(*script.calls.back().cancelled);
    // Even a reply that slips through after the cancel starts nothing.
    script.calls.back().observer.onNext(ApiResult::success({{"protocol", "ovpn"}, {"config", validOpenVPN}}));
    script.calls.back().observer.onNext(ApiResult::retry(1));
    env.runUntilIdle();
    // The retry reply after the cancel makes no new call.
    EXPECT_EQ(script.calls.size(), 1u);
    EXPECT_FALSE(logged("main.vpn.btn.enable"));
    EXPECT_FALSE(manager->cfg());
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(logged("main.vpn.btn.disable"));

    // A later connect works as before.
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});
    // One second on the manual clock lets the OpenVPN tunnel reach connected.
    env.advance(1.0);
    EXPECT_EQ(status(OpenVPN::VPNManager::tunnelBundleIdentifier), NEVPNStatus::connected);
}

TEST_F(ConnectionControllerTest, AReconnectAsksAfterItsDelayUnlessSomethingCameFirst) {
    struct Case {
        const char* name;
        std::function<void()> meanwhile;
        // This counts requests made after the delay, the reconnect's own included.
        std::size_t requests;  // after the delay, the reconnect's own included
    };
    const Case cases[] = {
        {"nothing", [] {}, 1},
        {"a disconnect", [this] { manager->disconnect(); }, 0},
        {"a newer request", [this] { manager->requestConfig(0); }, 1},
        {"a newer reconnect", [this] { manager->reconnect(1); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script.calls.clear();
        AnalyticsClient::shared().recorder().clear();
        // reconnect(2) logs the disable event at once and asks again only later; the timing here
        // assumes a 2-second delay.
        manager->reconnect(2);
        EXPECT_TRUE(logged("main.vpn.btn.disable"));
        // Whatever happens meanwhile takes place at 1 s, and the count before is taken at 1.9 s,
        // still inside the delay.
        env.advance(1);
        c.meanwhile();
        env.advance(0.9);
        const auto before = script.calls.size();
        env.advance(3);
        EXPECT_EQ(script.calls.size(), c.requests);
        // The attempt is checked only when the single request came after 1.9 s; in the "newer
        // request" case it was already made at 1 s.
        if (c.requests == 1 && before == 0) {
            EXPECT_EQ(script.calls[0].attempt, 0);
        }
        manager->disconnect();
        env.runUntilIdle();
    }
}

TEST_F(ConnectionControllerTest, DisconnectWhileTheStartIsUnderWayLeavesNoTunnel) {
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});
    // The disconnect lands after the reply but before its install runs, and 10 s later no tunnel
    // is connected.
    manager->disconnect();  // the install task is queued but has not run
    env.advance(10);
    EXPECT_NE(status(OpenVPN::VPNManager::tunnelBundleIdentifier), NEVPNStatus::connected);

    manager->requestConfig(0);
    script.replySuccess({{"config", vlessConfig().dump()}});
    manager->disconnect();
    env.advance(10);
    // For a proxy start cut off the same way, no provider was ever started.
    EXPECT_EQ(kestrin.last, nullptr);

    // A restart waiting out its delay is not carried out after a disconnect.
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});
    env.advance(1.0);
    ASSERT_EQ(status(OpenVPN::VPNManager::tunnelBundleIdentifier), NEVPNStatus::connected);
    // A second request while connected leads to a restart whose delay the disconnect then cuts
    // off.
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});
    env.advance(1.0);
    manager->disconnect();
    env.advance(10);
    EXPECT_EQ(status(OpenVPN::VPNManager::tunnelBundleIdentifier), NEVPNStatus::disconnected);
    EXPECT_TRUE(failures.empty());
}

// A disconnect at any step of a proxy-engine start leaves no tunnel running.
TEST_F(ConnectionControllerTest, DisconnectAtAnyStepOfAProxyStartLeavesNoTunnel) {
    // Each pass runs one more scheduled task before disconnecting, so the disconnect falls at a
    // later point of the start every time.
    for (int steps = 0; steps < 40; ++steps) {
        SCOPED_TRACE(steps);
        manager->requestConfig(0);
        script.replySuccess({{"config", vlessConfig().dump()}});
        for (int i = 0; i < steps; ++i) env.scheduler().runNext();
        manager->disconnect();
        env.runUntilIdle();
        // If a provider got started, the disconnect must have stopped it; reportStopped then lets
        // it end.
        if (kestrin.last && kestrin.last->startedWith) {
            EXPECT_GE(kestrin.last->stopCalls, 1);
            kestrin.last->reportStopped();
            env.runUntilIdle();
        }
        // The pointer is cleared so the next pass sees only its own provider.
        kestrin.last = nullptr;
        EXPECT_NE(status(kestrinBundle), NEVPNStatus::connecting);
        EXPECT_TRUE(failures.empty());
    }
}

// Global work that runs at once, ahead of everything queued on the main
// queue, as a busy main thread lets it: a disconnect's stop then reaches the
// system before an install that was already under way.
class EagerGlobalQueue final : public Scheduler {
public:
    explicit EagerGlobalQueue(ManualScheduler& main) : main_(main) {}
    const Clock& clock() const override { return main_.clock(); }
    // Global work with no delay runs inline, inside schedule, before anything queued on the main
    // queue; delayed work and every other queue go to the manual scheduler.
    void schedule(QueueKind queue, double delaySeconds, Task task) override {
        if (queue == QueueKind::global && delaySeconds <= 0) {
            task();
            return;
        }
        main_.schedule(queue, delaySeconds, std::move(task));
    }
    bool isMainThread() const override { return main_.isMainThread(); }

private:
    ManualScheduler& main_;
};

TEST_F(ConnectionControllerTest, AStartTheSystemTookAfterADisconnectIsStoppedAgain) {
    // The earlier scheduler is kept so it can be reinstalled after the run.
    auto previous = Scheduler::install(std::make_shared<EagerGlobalQueue>(env.scheduler()));
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});  // the install is under way
    manager->disconnect();  // its stop finds nothing installed yet
    env.advance(10);
    Scheduler::install(previous);
    // The configuration was installed after the stop, yet ends disconnected, so it was stopped
    // again.
    ASSERT_TRUE(configuration(openVPNBundle));
    EXPECT_EQ(status(openVPNBundle), NEVPNStatus::disconnected);
    EXPECT_TRUE(failures.empty());
}

// How a start the system took ends, as the main screen sees it: the system's
// statuses (observed after the controller, as the screen observes them) and
// the controller's failure, in one order.
TEST_F(ConnectionControllerTest, AStartTheSystemTookFailsOnceWhenItsTunnelEndsBeforeConnecting) {
    std::vector<std::string> seen;
    // Records the name of each status the system posts.
    auto screen = NotificationCenter::defaultCenter().addObserver(
        NEVPNStatusDidChangeNotification, [&](const Notification& notification) {
            seen.push_back(NEVPNStatusName(std::any_cast<std::shared_ptr<NEVPNConnection>>(notification.object)->status()));
        });
    // A failure shows as "failConnected" among the statuses, in the order both arrive.
    manager->failConnected.subscribe([&](bool) { seen.push_back("failConnected"); }).disposed(bag);
    struct Case {
        const char* name;
        std::function<void()> end;
        std::vector<std::string> seen;
    };
    // failConnected is expected only when the tunnel ends before connecting. A tunnel that
    // connected first, or one the user disconnected, ends without it.
    const Case cases[] = {
        {"the provider gives up",
         [&] { kestrin.last->reportStopped(NEVPNError{NEVPNError::Code::providerFailed, "bad profile"}); },
         {"connecting", "failConnected", "disconnected"}},
        {"the provider leaves without a word", [&] { kestrin.last->reportStopped(); },
         {"connecting", "failConnected", "disconnected"}},
        {"the configuration is removed",
         [&] {
             configuration(kestrinBundle)->removeFromPreferences();
             env.runUntilIdle();
             kestrin.last->reportStopped();
         },
         {"connecting", "disconnecting", "failConnected", "invalid"}},
        {"connected, then dropped",
         [&] {
             kestrin.last->reportConnected();
             env.runUntilIdle();
             kestrin.last->reportStopped();
         },
         {"connecting", "connected", "disconnected"}},
        {"the user disconnects",
         [&] {
             manager->disconnect();
             env.runUntilIdle();
             kestrin.last->reportStopped();
         },
         {"connecting", "disconnecting", "disconnected"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seen.clear();
        manager->requestConfig(0);
        script.replySuccess({{"config", vlessConfig().dump()}});
        env.runUntilIdle();
        // Each case starts from a proxy start left at connecting.
        ASSERT_EQ(status(kestrinBundle), NEVPNStatus::connecting);
        c.end();
        env.advance(10);
        EXPECT_EQ(seen, c.seen);
        manager->disconnect();
        env.runUntilIdle();
    }
}

TEST_F(ConnectionControllerTest, OverlappingProxyStartsInstallOneConfigurationAndSelectTheLatest) {
    // A second controller shares the script, so its request is the third recorded call.
    auto rebuilt = std::make_shared<OpenVPNManager>(script.engine());  // a second controller, as after a new root
    manager->requestConfig(0);
    manager->requestConfig(0);
    rebuilt->requestConfig(0);
    const std::vector<std::string> servers{"198.51.100.1", "198.51.100.2", "198.51.100.3"};
    // Replies are given in call order, each with its own server.
    for (std::size_t i = 0; i < servers.size(); ++i)
        script.replyTo(i, ApiResult::success({{"config", vlessConfig(servers[i]).dump()}}));
    env.runUntilIdle();

    std::size_t kestrinConfigurations = 0;
    for (const auto& candidate : configurations())
        kestrinConfigurations += candidate->protocolConfiguration()->providerBundleIdentifier == kestrinBundle;
    // Three overlapping starts leave just one proxy-engine configuration installed.
    EXPECT_EQ(kestrinConfigurations, 1u);
    const auto selected = std::get<std::optional<Profile>>(ProfileManager::get(SharedPreferences::selectedProfileID()));
    ASSERT_TRUE(selected);
    // The selected profile holds the last server's config, and no profile exists with the next id.
    EXPECT_EQ(selected->read(), vlessConfig(servers.back()).dump());
    EXPECT_FALSE(std::get<std::optional<Profile>>(ProfileManager::get(*selected->id + 1)));
    EXPECT_TRUE(failures.empty());
    rebuilt->disconnect();
}

TEST_F(ConnectionControllerTest, DisconnectSwitchesOffEveryConfigurationOfTheApp) {
    manager->requestConfig(0);
    script.replySuccess({{"protocol", "ovpn"}, {"config", validOpenVPN}});
    env.advance(1.0);
    manager->requestConfig(0);
    script.replySuccess({{"config", vlessConfig().dump()}});
    env.runUntilIdle();
    ASSERT_TRUE(kestrin.last);
    kestrin.last->reportConnected();
    env.runUntilIdle();
    // One OpenVPN and one proxy-engine configuration are installed, and the proxy one is
    // connected.
    ASSERT_EQ(configurations().size(), 2u);
    ASSERT_EQ(status(kestrinBundle), NEVPNStatus::connected);

    // With a tunnel running, then with nothing running but every configuration switched on again.
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        // On the second pass every configuration is switched on again with nothing running, so the
        // disconnect must switch them off without a tunnel to stop.
        if (!running) {
            for (const auto& configuration : configurations()) {
                configuration->setEnabled(true);
                configuration->setOnDemandEnabled(true);
                configuration->saveToPreferences();
            }
            env.runUntilIdle();
        }
        manager->disconnect();
        env.runUntilIdle();
        if (running) {
            // The running provider is stopped exactly once.
            EXPECT_EQ(kestrin.last->stopCalls, 1);
            kestrin.last->reportStopped();
            env.runUntilIdle();
        }
        const auto all = configurations();
        ASSERT_EQ(all.size(), 2u);
        for (const auto& configuration : all) {
            EXPECT_FALSE(configuration->isEnabled());
            EXPECT_FALSE(configuration->isOnDemandEnabled());
            // After either pass, every configuration is off, off on demand, and disconnected.
            EXPECT_EQ(configuration->connection()->status(), NEVPNStatus::disconnected);
        }
    }
    EXPECT_TRUE(failures.empty());
}

TEST_F(ConnectionControllerTest, StatusLinePrintsTheNewStatus) {
    auto post = [](OpenVPN::VPNStatus status) {
        Notification notification{OpenVPN::VPNNotification::didChangeStatus, {}, {}};
        notification.userInfo[OpenVPN::VPNNotification::statusKey] = status;
        NotificationCenter::defaultCenter().post(notification);
    };
    StandardOutput::beginCapture();
    post(OpenVPN::VPNStatus::connecting);
    post(OpenVPN::VPNStatus::connected);
    // Each status notification prints its line, and the last status becomes the manager's
    // vpnStatus.
    EXPECT_EQ(StandardOutput::captured(),
              (std::vector<std::string>{"VPNStatusDidChange: connecting", "VPNStatusDidChange: connected"}));
    EXPECT_EQ(manager->vpnStatus.value(), OpenVPN::VPNStatus::connected);

    Notification failure{OpenVPN::VPNNotification::didFail, {}, {}};
    failure.userInfo[OpenVPN::VPNNotification::errorKey] = NEVPNError{NEVPNError::Code::connectionFailed, "boom"};
    NotificationCenter::defaultCenter().post(failure);
    // A failure notification prints its error text but emits no failConnected.
    EXPECT_TRUE(printed("VPNStatusDidFail: boom"));
    EXPECT_TRUE(failures.empty());
}

}  // namespace
