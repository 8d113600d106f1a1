// The app's process as a user meets it: a second start while it runs, and a
// start after it was killed mid-way.
#include <signal.h>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "service/LanguagePacks.h"
#include "support/TextFiles.h"

namespace {
size_t startEvents() {
    const auto text = readText(AnalyticsClient::defaultFile());
    size_t count = 0;
    for (size_t at = text.find(R"("event_type":"start")"); at != std::string::npos; at = text.find(R"("event_type":"start")", at + 1))
        ++count;
    return count;
}
}  // namespace

class ProcessLifeTest : public AppEndToEnd {};

TEST_F(ProcessLifeTest, ASecondStartFindsTheFirstBeforeItLaunchesAnything) {
    auto first = startApp("first.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "first.txt");
    ASSERT_TRUE(client.waitFor("splashView", 15)) << client.lastError();
    ASSERT_EQ(startEvents(), 1u);
    const auto requestsBefore = service->requests().size();

    auto second = startApp("second.txt");
    EXPECT_EQ(second->exitStatus(), 1);
    EXPECT_NE(readText(env.root() / "second.txt").find("already running"), std::string::npos) << readText(env.root() / "second.txt");
    EXPECT_EQ(startEvents(), 1u) << "the second start logged a launch";
    EXPECT_EQ(service->requests().size(), requestsBefore);
    EXPECT_TRUE(client.dump()) << "the first app still answers: " << client.lastError();
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(first->exitStatus(), 0);
}

TEST_F(ProcessLifeTest, KilledDuringTheFirstStartItComesBackToWhereItWas) {
    // The first load stops while the language pack is on its way, and the app is killed there.
    service->fail("get.langfile", ServiceStandIn::Failure::delay(60));
    {
        auto app = startApp("killed.txt");
        ControlClient client;
        ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "killed.txt");
        ASSERT_TRUE(client.waitFor("privacyOkButton", 15)) << client.lastError();
        ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
        ASSERT_TRUE(env.scheduler().waitUntil([&] { return !service->requests("get.langfile").empty(); }, 20));
        app->signal(SIGKILL);
        EXPECT_EQ(app->exitStatus(), -1);
    }
    service->clearFailures();

    auto app = startApp("again.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "again.txt");
    // The consent given before the kill holds; the load runs again and goes on.
    // The controls show once the first slide's animation is set.
    ASSERT_TRUE(client.waitFor("onboardingPageControl pages=3", 30)) << client.lastError() << "\n" << *client.dump();
    ASSERT_TRUE(client.tap("onboardingSkipButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 15)) << client.lastError();
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0);

    EXPECT_TRUE(UserDefaultsHelper::shared().privacyShowed());
    EXPECT_FALSE(LangManager::shared().needsUpdate(LanguagePacks::version));
    EXPECT_EQ(service->requests("get.langfile").size(), 2u);
}
