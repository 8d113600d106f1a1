/*
 * Drives one OpenVPNManager from three real threads at once while the test thread advances the
 * simulated clock. The first thread requests configurations and answers them from a rotating set
 * of replies. The second posts status notifications for every stored configuration. The third
 * keeps calling disconnect. PendingRequests stands in for the request engine: each request's
 * observer waits in a queue until a thread pops and answers it, so replies arrive from outside the
 * controller's own queues. After the threads end, a final disconnect and two long clock advances
 * let everything settle. The test then checks that every failConnected value was true and that
 * every configuration ended disabled and disconnected.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/StandardOutput.h"
#include "networkextension/NEPreferencesStore.h"
#include "openvpn/TunnelSimulation.h"
#include "openvpn/VPNNotification.h"
#include "platform/networkextension/FakeProviderHost.h"
#include "support/TestEnvironment.h"

namespace {

// Used as the config of the first reply, so some rounds hand the controller a usable OpenVPN
// profile.
constexpr const char* validOpenVPN = "client\ndev tun\nremote de1.example.net 443\n";
// A proxy configuration whose first outbound names a server; the second reply carries it with no
// protocol key.
constexpr const char* vless = R"({"outbounds":[{"type":"vless","server":"203.0.113.7"}]})";

// Keeps every request open until a reply thread answers it.
class PendingRequests {
public:
    OpenVPNManager::RequestEngine engine() {
        // Ignores the request and the attempt number; each subscription only parks its observer,
        // so nothing is answered until next() hands it out.
        return [this](const APIRequest&, std::int64_t) {
            return rx::Observable<ApiResult>::create([this](rx::Observer<ApiResult> observer) {
                std::lock_guard lock(mutex_);
                pending_.push_back(observer);
                // An empty disposable: unsubscribing leaves the observer in the queue, so the
                // final drain can still answer a request the controller dropped.
                return rx::DisposablePtr{};
            });
        };
    }
    // Pops the oldest parked observer under the lock, or nullopt when none waits; a round whose
    // request is not yet parked is left unanswered until the drain after the threads end.
    std::optional<rx::Observer<ApiResult>> next() {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) return std::nullopt;
        auto observer = pending_.front();
        pending_.pop_front();
        return observer;
    }

private:
    // Guards pending_, which the engine's subscriptions, the reply thread and the final drain all
    // touch.
    std::mutex mutex_;
    std::deque<rx::Observer<ApiResult>> pending_;
};

// Replies, status notifications and disconnects reach the controller on real
// threads at once, while the test thread runs the main and global queues.
// Under the thread sanitizer this is the controller's race check; in every
// build it checks that the controller comes to rest with nothing running.
class ControllerThreadsTest : public CorvelTest {
protected:
    void SetUp() override {
        // A half-second connect delay keeps tunnels in transit while the clock moves in
        // quarter-second steps below.
        OpenVPN::TunnelSimulation::setConnectDelay(0.5);
        StandardOutput::beginCapture();
        manager = std::make_shared<OpenVPNManager>(requests.engine());
        // Only notes whether a false was ever seen; the flag is atomic so a value pushed while the
        // worker threads run and the final check do not race.
        manager->failConnected.subscribe([this](bool value) { if (!value) allFailuresTrue = false; }).disposed(bag);
        env.runUntilIdle();
    }
    void TearDown() override { StandardOutput::endCapture(); }

    // Posts a made-up status of each configuration of the app, as the package would.
    static void postStatuses(int round) {
        // Picked by round % 4, so round 5 posts connected (5 % 4 is 1).
        static const OpenVPN::VPNStatus statuses[] = {OpenVPN::VPNStatus::connecting, OpenVPN::VPNStatus::connected,
                                                      OpenVPN::VPNStatus::disconnecting,
                                                      OpenVPN::VPNStatus::disconnected};
        // Loads the stored configurations fresh each round; a failed load counts as none, so
        // nothing is posted.
        for (const auto& record : NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{})) {
            Notification notification{OpenVPN::VPNNotification::didChangeStatus,
                                      NEVPNConnection::forConfiguration(record.identifier), {}};
            notification.userInfo[OpenVPN::VPNNotification::statusKey] = statuses[round % 4];
            NotificationCenter::defaultCenter().post(notification);
        }
    }

    OpenVPN::TunnelSimulation::Registration simulatedOpenVPN;
    FakeProviderRegistration kestrin{"qalm.zuraruvov.team.Kestrin", true};
    PendingRequests requests;
    std::shared_ptr<OpenVPNManager> manager;
    std::atomic<bool> allFailuresTrue{true};
    // Declared last so it is destroyed first, disposing the subscriptions before the manager and
    // the flag they capture go away.
    rx::DisposeBag bag;
};

TEST_F(ControllerThreadsTest, RepliesStatusesAndDisconnectsAtOnceLeaveNothingRunning) {
    constexpr int rounds = 60;
    // Used in turn by round % 5: an OpenVPN profile with credentials, a proxy config, a failure, a
    // retry with 1, and an OpenVPN profile with an up script and no credentials.
    const ApiResult replies[] = {
        ApiResult::success({{"protocol", "ovpn"}, {"config", validOpenVPN}, {"auth_user", "u"}, {"auth_token", "t"}}),
        ApiResult::success({{"config", vless}}),
        ApiResult::failure(RequestAppError::unknownError()),
        ApiResult::retry(1),
        ApiResult::success({{"protocol", "ovpn"}, {"config", "up /tmp/x.sh\nremote a.example.net\n"}}),
    };
    // Counts threads still working; the test thread keeps advancing the clock until it reaches
    // zero, so work those threads queue keeps being run.
    std::atomic<int> running{3};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
            manager->requestConfig(0);
            if (auto observer = requests.next()) observer->onNext(replies[round % std::size(replies)]);
        }
        --running;
    });
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) postStatuses(round);
        --running;
    });
    threads.emplace_back([&] {
        for (int round = 0; round < rounds; ++round) {
            manager->disconnect();
            std::this_thread::yield();
        }
        --running;
    });
    while (running > 0) env.advance(0.25);
    // Each thread decrements running as its last step, so these joins return once the loop above
    // has ended.
    for (auto& thread : threads) thread.join();

    // One last disconnect after all threads, issued before the parked requests are answered.
    manager->disconnect();
    env.advance(30);
    while (auto observer = requests.next()) observer->onNext(replies[0]);  // dropped: a disconnect came after
    // Runs whatever those late replies queued, so the checks below see the controller at rest.
    env.advance(30);
    // Every failConnected emission during the storm must have been true.
    EXPECT_TRUE(allFailuresTrue);
    for (const auto& record : NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{})) {
        SCOPED_TRACE(record.protocolConfiguration->providerBundleIdentifier);
        // Each stored configuration must end disabled, and its connection status disconnected.
        EXPECT_FALSE(record.enabled);
        EXPECT_EQ(NEVPNConnection::forConfiguration(record.identifier)->status(), NEVPNStatus::disconnected);
    }
}

}  // namespace
