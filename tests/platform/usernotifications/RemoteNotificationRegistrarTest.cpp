/*
 * Tests the remote notification registrar. Each registration answers through one of two callbacks,
 * either the device token or the error, and the fixture records each answer in its own vector.
 * Nothing is delivered until the environment runs its queued work.
 */
#include <vector>

#include "support/TestEnvironment.h"
#include "usernotifications/RemoteNotificationRegistrar.h"

namespace {

class RemoteNotificationRegistrarTest : public CorvelTest {
protected:
    RemoteNotificationRegistrar registrar;
    std::vector<Data> tokens;
    std::vector<UNError> errors;

    void registerNow() {
        registrar.registerForRemoteNotifications(
            {[this](const Data& token) { tokens.push_back(token); }, [this](const UNError& error) { errors.push_back(error); }});
    }
};

TEST_F(RemoteNotificationRegistrarTest, DeliversOneStableTokenPerRunOnTheMainQueue) {
    registerNow();
    // The token is not delivered inline; it waits for the environment to run the main queue.
    EXPECT_TRUE(tokens.empty());
    env.runUntilIdle();
    registerNow();
    env.runUntilIdle();

    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_EQ(tokens[0].size(), 32u);
    // Two registrations in the same run get the same 32-byte token.
    EXPECT_EQ(tokens[0], tokens[1]);
    EXPECT_TRUE(registrar.isRegisteredForRemoteNotifications());
}

TEST_F(RemoteNotificationRegistrarTest, FailureIsReportedOnceAndTokensCanBeSet) {
    // Only the next registration fails, and the error code comes back unchanged.
    registrar.failNextRegistration({3010, "remote notifications are not supported"});
    registerNow();
    env.runUntilIdle();
    EXPECT_TRUE(tokens.empty());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].code, 3010);
    EXPECT_FALSE(registrar.isRegisteredForRemoteNotifications());

    // A token set by the test replaces the generated one for later registrations.
    registrar.setDeviceToken({0x0a, 0xff});
    registerNow();
    env.runUntilIdle();
    EXPECT_EQ(tokens, std::vector<Data>{(Data{0x0a, 0xff})});
    // The failed registration is counted as well.
    EXPECT_EQ(registrar.registrationCount(), 2);
}

}  // namespace
