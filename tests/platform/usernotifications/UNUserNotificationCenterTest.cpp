/*
 * Tests the user notification center's authorization and push delivery. ask() requests alert,
 * sound and badge. It checks that the answer comes off the main thread and not inline, then drives
 * the environment until it is idle. settingsStatus() reads the authorization status the same way.
 * The answer comes from a value the test sets first, then from the CORVEL_NOTIFICATION_PERMISSION
 * environment variable, then from a default grant. The first answer is kept for later requests.
 * Delegate callbacks for presented and opened pushes run on the main queue.
 */
#include <cstdlib>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "support/TestEnvironment.h"
#include "usernotifications/UNUserNotificationCenter.h"

namespace {

constexpr unsigned alertSoundBadge = UNAuthorizationOptionAlert | UNAuthorizationOptionSound | UNAuthorizationOptionBadge;

class UNUserNotificationCenterTest : public CorvelTest {
protected:
    UNUserNotificationCenter center;
    // The variable belongs to the whole process, so it is cleared after each case to keep it out
    // of the others.
    void TearDown() override { unsetenv("CORVEL_NOTIFICATION_PERMISSION"); }

    std::optional<bool> ask() {
        std::optional<bool> granted;
        center.requestAuthorization(alertSoundBadge, [&](bool answer, std::optional<UNError> error) {
            EXPECT_FALSE(isMainThread()) << "the answer comes in the background";
            EXPECT_FALSE(error);
            granted = answer;
        });
        EXPECT_FALSE(granted) << "not answered inline";
        env.runUntilIdle();
        return granted;
    }
    UNAuthorizationStatus settingsStatus() {
        std::optional<UNNotificationSettings> settings;
        center.getNotificationSettings([&](UNNotificationSettings s) { settings = s; });
        env.runUntilIdle();
        // value() throws if the settings callback never ran, which fails the case instead of
        // reading an empty optional.
        return settings.value().authorizationStatus;
    }
};

TEST_F(UNUserNotificationCenterTest, AnswerComesFromTestThenEnvironmentThenDefaultGrant) {
    // Each row holds the answer the test sets (none if empty), the environment value (unset if
    // null) and the expected result. The row with true and "denied" shows that the test's answer
    // beats the environment.
    struct Case {
        std::optional<bool> answer;
        const char* environment;
        bool granted;
    } cases[] = {
        {std::nullopt, nullptr, true},
        {std::nullopt, "denied", false},
        {std::nullopt, "granted", true},
        {true, "denied", true},
        {false, nullptr, false},
    };
    for (const auto& c : cases) {
        // value_or(-1) prints -1 for rows without a set answer, so the trace tells the rows apart.
        SCOPED_TRACE(testing::Message() << "answer " << c.answer.value_or(-1) << " env " << (c.environment ? c.environment : "-"));
        // State is reset for each row, since a first answer would otherwise stick across rows.
        center.resetForTesting();
        if (c.environment)
            setenv("CORVEL_NOTIFICATION_PERMISSION", c.environment, 1);
        else
            unsetenv("CORVEL_NOTIFICATION_PERMISSION");
        if (c.answer) center.setAuthorizationAnswer(*c.answer);

        // Before any request the status is notDetermined, whatever the source of the answer.
        EXPECT_EQ(settingsStatus(), UNAuthorizationStatus::notDetermined);
        EXPECT_EQ(ask(), c.granted);
        EXPECT_EQ(settingsStatus(), c.granted ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied);
        EXPECT_EQ(center.lastRequestedOptions(), alertSoundBadge);
    }
}

TEST_F(UNUserNotificationCenterTest, FirstAnswerSticks) {
    center.setAuthorizationAnswer(false);
    EXPECT_EQ(ask(), false);
    center.setAuthorizationAnswer(true);
    // The second request is still counted, but it returns the stored false and ignores the new
    // true.
    EXPECT_EQ(ask(), false) << "asking again does not ask the user again";
    EXPECT_EQ(center.authorizationRequestCount(), 2);
}

class RecordingDelegate : public UNUserNotificationCenterDelegate {
public:
    void userNotificationCenterWillPresentNotification(UNUserNotificationCenter&, const UNNotification& notification,
                                                       std::function<void(unsigned)> completion) override {
        EXPECT_TRUE(isMainThread());
        presented.push_back(notification.content.userInfo);
        // The options the delegate chooses, banner plus sound, are passed back to the completion
        // given to presentNotification.
        completion(UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionSound);
    }
    void userNotificationCenterDidReceiveNotificationResponse(UNUserNotificationCenter&, const UNNotificationResponse& response,
                                                              std::function<void()> completion) override {
        EXPECT_TRUE(isMainThread());
        opened.push_back(response.notification.content.userInfo);
        completion();
    }
    std::vector<PropertyDictionary> presented, opened;
};

TEST_F(UNUserNotificationCenterTest, PushesReachTheDelegateOnTheMainQueue) {
    auto delegate = std::make_shared<RecordingDelegate>();
    center.setDelegate(delegate);
    // The payload is plain test data, expected back unchanged in both delegate calls.
    PropertyDictionary payload{{"type", "change_server_domen"}, {"d", R"({"server_domen":"x.example"})"}};

    std::optional<unsigned> options;
    bool handled = false;
    center.presentNotification(payload, [&](unsigned chosen) { options = chosen; });
    center.openNotification(payload, [&] { handled = true; });
    // Both deliveries are queued; the delegate sees nothing until the environment runs.
    env.runUntilIdle();

    EXPECT_EQ(delegate->presented, std::vector{payload});
    EXPECT_EQ(delegate->opened, std::vector{payload});
    EXPECT_EQ(options, UNNotificationPresentationOptionBanner | UNNotificationPresentationOptionSound);
    EXPECT_TRUE(handled);

    delegate.reset();  // held weakly: later pushes go nowhere
    // No completion is passed and nothing is checked afterwards; the push only has to finish
    // without reaching the destroyed delegate.
    center.presentNotification(payload);
    env.runUntilIdle();
}

}  // namespace
