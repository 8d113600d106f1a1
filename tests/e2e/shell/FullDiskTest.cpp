// The app on a disk with no room left, a real one: a small tmpfs under the
// data root that this test fills.
#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "support/SmallDisk.h"
#include "support/TextFiles.h"

class FullDiskTest : public AppEndToEnd {};

// A first start on a full disk once drew a home screen without a word on it,
// and the next start showed onboarding again. It says the texts could not be
// kept and goes on once there is room.
TEST_F(FullDiskTest, AFirstStartThatCannotStoreItsTextsSaysSoAndGoesOnOnceThereIsRoom) {
    SmallDisk disk(env.root(), 8 * 1024 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    // What the app prints goes where there is room.
    const auto output = stateDir / "app-output.txt";
    ChildProcess app(CORVEL_APP_PATH, output);
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(output);
    ASSERT_TRUE(client.waitFor("privacyOkButton", 15)) << client.lastError();
    disk.fill();
    ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("The app's texts could not be saved.", 20)) << client.lastError() << "\n" << *client.dump();
    EXPECT_EQ(client.dump()->find("MainTabBarVC"), std::string::npos);

    disk.emptyAgain();
    ASSERT_TRUE(client.tap("alert.Try again")) << client.lastError();
    ASSERT_TRUE(client.waitFor("onboardingPageControl pages=3", 15)) << client.lastError() << "\n" << *client.dump();
    EXPECT_EQ(service->requests("get.langfile").size(), 1u);
    ASSERT_TRUE(client.quit());
    client.close();
    EXPECT_EQ(app.exitStatus(), 0) << readText(output);
}
