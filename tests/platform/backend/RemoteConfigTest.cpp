/*
 * Tests RemoteConfig's split between fetched and active values and its update listeners.
 * deliverUpdate and deliverError stand for the backend's pushes; listeners registered through
 * listen hear them on a background queue, and configValue changes only after activate completes.
 * The activate helper drives the queue until idle and returns the completion's changed flag and
 * error. failNextActivation makes exactly one activation fail.
 */
#include <vector>

#include "backend/RemoteConfig.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"

namespace {

// One listener call as received, whether it carried an update, an error or both.
struct Heard {
    std::optional<RemoteConfigUpdate> update;
    std::optional<BackendError> error;
};

class RemoteConfigTest : public CorvelTest {
protected:
    std::shared_ptr<RemoteConfig> config = RemoteConfig::make();
    std::vector<Heard> heard;

    // Returns the registration handle; dropping it does not remove the listener.
    std::shared_ptr<ConfigUpdateListenerRegistration> listen() {
        return config->addOnConfigUpdateListener([this](auto update, auto error) {
            EXPECT_FALSE(isMainThread()) << "listeners run in the background";
            heard.push_back({update, error});
        });
    }
    std::pair<bool, std::optional<BackendError>> activate() {
        std::optional<std::pair<bool, std::optional<BackendError>>> answer;
        config->activate([&](bool changed, auto error) { answer.emplace(changed, error); });
        env.runUntilIdle();
        EXPECT_TRUE(answer) << "activate must complete";
        // The fallback of false with no error lets the test continue after the failed expectation
        // above instead of reading an empty optional.
        return answer.value_or(std::pair{false, std::nullopt});
    }
};

TEST_F(RemoteConfigTest, UpdateReachesListenersAndTakesEffectOnlyOnActivation) {
    // Two listeners, so one update must be heard twice.
    listen();
    listen();
    config->deliverUpdate({{"server_ip", "10.0.0.1"}, {"other", "x"}});
    EXPECT_TRUE(heard.empty()) << "listeners hear it from the queue, not inline";
    env.runUntilIdle();

    ASSERT_EQ(heard.size(), 2u);
    // updatedKeys lists every key of the update, held in std::set order.
    EXPECT_EQ(heard[0].update->updatedKeys, (std::set<std::string>{"other", "server_ip"}));
    EXPECT_FALSE(heard[0].error);
    EXPECT_FALSE(config->configValue("server_ip").stringValue) << "fetched is not active yet";

    auto [changed, error] = activate();
    EXPECT_TRUE(changed);
    EXPECT_FALSE(error);
    EXPECT_EQ(config->configValue("server_ip").stringValue, "10.0.0.1");
    EXPECT_EQ(config->configValue("server_ip").source, RemoteConfigSource::remote);
}

TEST_F(RemoteConfigTest, SameValueAgainIsHeardButActivatesWithoutChange) {
    listen();
    config->deliverUpdate({{"server_ip", "a.example"}});
    env.runUntilIdle();
    activate();
    // Redelivering a value that is already active still notifies listeners with its key, but
    // activation then reports no change.
    config->deliverUpdate({{"server_ip", "a.example"}});
    env.runUntilIdle();

    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].update->updatedKeys, std::set<std::string>{"server_ip"});
    EXPECT_FALSE(activate().first);
    EXPECT_EQ(config->configValue("server_ip").stringValue, "a.example");
}

TEST_F(RemoteConfigTest, ErrorsReachListenersAndFailedActivationKeepsOldValues) {
    listen();
    config->deliverError({"Backend", 8003, "stream closed"});
    env.runUntilIdle();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_FALSE(heard[0].update);
    EXPECT_EQ(heard[0].error->code, 8003);

    config->deliverUpdate({{"server_ip", "b.example"}});
    // Armed after a value was fetched, so the failed activation must leave that value inactive.
    config->failNextActivation({"Backend", 1, "activation failed"});
    auto [changed, error] = activate();
    EXPECT_FALSE(changed);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->localizedDescription, "activation failed");
    EXPECT_FALSE(config->configValue("server_ip").stringValue);

    EXPECT_TRUE(activate().first) << "only the next activation fails";
    EXPECT_EQ(config->configValue("server_ip").stringValue, "b.example");
}

TEST_F(RemoteConfigTest, ListenerStaysUntilRemovedNotUntilHandleIsDropped) {
    listen();  // handle dropped at once
    auto kept = listen();
    // Of the two listeners, only the one whose handle was dropped remains, counted and heard once.
    kept->remove();
    EXPECT_EQ(config->listenerCount(), 1u);
    config->deliverUpdate({{"k", "v"}});
    env.runUntilIdle();
    EXPECT_EQ(heard.size(), 1u);
}

TEST_F(RemoteConfigTest, AbsentKeyYieldsNoText) {
    auto value = config->configValue("server_ip");
    EXPECT_FALSE(value.stringValue);
    // An absent key reports the static source and no string.
    EXPECT_EQ(value.source, RemoteConfigSource::staticValue);
}

}  // namespace
