/*
 * Tests Messaging turning a device push token into a registration token and handing it to a weakly
 * held delegate on the main queue. setAPNSToken and deliverRegistrationToken only queue the
 * delegate call, so each test runs runUntilIdle before checking. setNextRegistrationToken scripts
 * the answer for the next device token, and the delegate asserts each call arrives on the main
 * thread.
 */
#include <vector>

#include "backend/Messaging.h"
#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"

namespace {

class RecordingDelegate : public MessagingDelegate {
public:
    void messagingDidReceiveRegistrationToken(Messaging&, std::optional<std::string> token) override {
        EXPECT_TRUE(isMainThread());
        tokens.push_back(token);
    }
    // One entry per delegate call, in order; nullopt stands for a registration that produced no
    // token.
    std::vector<std::optional<std::string>> tokens;
};

class MessagingTest : public CorvelTest {
protected:
    Messaging messaging;
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Set before each test body so the first device token already has a delegate to reach.
    void SetUp() override { messaging.setDelegate(delegate); }
};

TEST_F(MessagingTest, DeviceTokenProducesRegistrationTokenOnTheMainQueue) {
    messaging.setAPNSToken({0x0a, 0xff});
    EXPECT_TRUE(delegate->tokens.empty());
    env.runUntilIdle();

    ASSERT_EQ(delegate->tokens.size(), 1u);
    ASSERT_TRUE(delegate->tokens[0]);
    EXPECT_FALSE(delegate->tokens[0]->empty());
    EXPECT_EQ(messaging.fcmToken(), delegate->tokens[0]);
    EXPECT_EQ(messaging.apnsToken(), (Data{0x0a, 0xff}));

    // The same device token again must give the same registration token and a different one a new
    // token; both calls are queued and delivered in order.
    messaging.setAPNSToken({0x0a, 0xff});
    messaging.setAPNSToken({0x01});
    env.runUntilIdle();
    ASSERT_EQ(delegate->tokens.size(), 3u);
    EXPECT_EQ(delegate->tokens[1], delegate->tokens[0]) << "same device, same registration";
    EXPECT_NE(delegate->tokens[2], delegate->tokens[0]);
}

TEST_F(MessagingTest, ScriptedAnswersAndRefreshesReachTheDelegate) {
    // A scripted nullopt reaches the delegate as is, then the scripted string, then a refresh
    // pushed directly.
    messaging.setNextRegistrationToken(std::nullopt);
    messaging.setAPNSToken({1});
    messaging.setNextRegistrationToken("scripted");
    messaging.setAPNSToken({1});
    messaging.deliverRegistrationToken("refreshed");
    env.runUntilIdle();
    EXPECT_EQ(delegate->tokens, (std::vector<std::optional<std::string>>{std::nullopt, "scripted", "refreshed"}));
    // The last delivered token becomes the current one.
    EXPECT_EQ(messaging.fcmToken(), "refreshed");
}

TEST_F(MessagingTest, DelegateIsHeldWeakly) {
    messaging.setAPNSToken({1});
    delegate.reset();
    env.runUntilIdle();  // nothing to call, nothing to crash
    // Once the delegate is destroyed the getter reports nullptr, not a dangling object.
    EXPECT_EQ(messaging.delegate(), nullptr);
}

TEST_F(MessagingTest, TokenQueryNeedsADeviceTokenFirst) {
    std::vector<std::pair<std::optional<std::string>, std::optional<BackendError>>> answers;
    auto record = [&](auto token, auto error) { answers.emplace_back(token, error); };
    // Asked before any device token, token answers with an error and no token; asked after, it
    // answers with the scripted token. Both answers are checked only after the queue drains.
    messaging.token(record);
    messaging.setNextRegistrationToken("t1");
    messaging.setAPNSToken({1});
    messaging.token(record);
    env.runUntilIdle();

    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[0].first);
    EXPECT_TRUE(answers[0].second);
    EXPECT_EQ(answers[1].first, "t1");
    EXPECT_FALSE(answers[1].second);
}

}  // namespace
