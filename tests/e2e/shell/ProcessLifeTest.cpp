// The app's process as a user meets it: a second start while it runs, a
// start after it was killed mid-way, and starts with FIFOs planted where it
// keeps its lock and its stores.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "AppEndToEnd.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "analytics/AnalyticsClient.h"
#include "networkextension/NEPreferencesStore.h"
#include "service/LanguagePacks.h"
#include "support/FifoRescue.h"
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

TEST_F(ProcessLifeTest, ALockFileThatIsNoFileIsNamedNotTakenForARunningApp) {
    ASSERT_EQ(::mkfifo((env.root() / "corvel-vpn.lock").c_str(), 0600), 0);
    auto app = startApp("lock.txt");
    EXPECT_EQ(app->exitStatus(), 1);
    const auto said = readText(env.root() / "lock.txt");
    EXPECT_EQ(said.find("already running"), std::string::npos) << said;
    EXPECT_NE(said.find("corvel-vpn.lock is not a regular file"), std::string::npos) << said;
}

// A reader blocked on the FIFO held the store's lock, and the main screen waited on it for good.
// (The kill switch's marker is not planted here: any marker has a start delete the switch's table,
// which would reach the machine's firewall; HostileFilesTests plants it in a namespace of its own.)
TEST_F(ProcessLifeTest, FifosAtTheStoresHoldNoStartAndAreSetAside) {
    const std::filesystem::path fifos[] = {NEPreferencesStore::file()};
    std::vector<std::unique_ptr<FifoRescue>> rescues;
    for (const auto& fifo : fifos) {
        std::filesystem::create_directories(fifo.parent_path());
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        rescues.push_back(std::make_unique<FifoRescue>(fifo, 20));
    }
    auto app = startApp("fifos.txt");
    ControlClient client;
    ASSERT_TRUE(connectWhenListening(client)) << readText(env.root() / "fifos.txt");
    ASSERT_NO_FATAL_FAILURE(passFirstStart(client));
    for (auto& rescue : rescues) EXPECT_FALSE(rescue->dismiss()) << "a read blocked on a FIFO";
    for (const auto& fifo : fifos) EXPECT_TRUE(std::filesystem::is_fifo(fifo.string() + ".corrupt-1")) << fifo;
    ASSERT_TRUE(client.quit());
    EXPECT_EQ(app->exitStatus(), 0);
}
