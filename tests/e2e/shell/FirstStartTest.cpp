#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "API/Models/UserDefaultsCodable.h"
#include "Storage/LangManager.h"
#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "foundation/UserDefaults.h"
#include "service/LanguagePacks.h"
#include "service/ServiceStandIn.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {
// The app as its own process, on this case's data root (the environment's
// CORVEL_HOME), pointed at the stand-in through the build-setting variables.
class AppProcess {
public:
    explicit AppProcess(const std::filesystem::path& output) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {const_cast<char*>(CORVEL_APP_PATH), nullptr};
        if (posix_spawn(&pid_, CORVEL_APP_PATH, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~AppProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            exitStatus();
        }
    }
    bool running() const { return pid_ > 0; }
    // Blocks until the process has ended; its exit status, or -1.
    int exitStatus() {
        if (pid_ <= 0) return status_;
        int raw = 0;
        if (waitpid(pid_, &raw, 0) == pid_) status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        pid_ = -1;
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// The socket appears once the app has launched; this waits for that real
// event without letting any time pass on purpose.
bool connectWhenListening(ControlClient& client, double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (client.connect()) return true;
        std::this_thread::yield();
    }
    return false;
}
}  // namespace

class FirstStartTest : public CorvelTest {
protected:
    void SetUp() override {
        std::random_device random;
        stateDir = std::filesystem::temp_directory_path() / ("corvel-e2e-service-" + std::to_string(random()));
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, stateDir, {}, {}});
        ASSERT_TRUE(service->start());
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
    }
    void TearDown() override {
        service->stop();
        unsetenv("CORVEL_API_HOST");
        unsetenv("CORVEL_RESERVE_HOST");
        unsetenv("CORVEL_TRUSTED_CA");
        std::error_code ignored;
        std::filesystem::remove_all(stateDir, ignored);
    }

    std::filesystem::path stateDir;
    std::unique_ptr<ServiceStandIn> service;
};

TEST_F(FirstStartTest, FromFirstStartToTheTabBarThroughTheControlSocket) {
    AppProcess app(env.root() / "app-output.txt");
    ASSERT_TRUE(app.running());
    ControlClient client(ControlServer::defaultSocketPath());
    ASSERT_TRUE(connectWhenListening(client, 20)) << "the app's control socket never answered";

    // The splash screen waits 1.5 s of real time before the consent shows.
    ASSERT_TRUE(client.waitFor("privacyOkButton", 15)) << client.lastError();
    // The consent lies over the splash screen: a finger cannot reach what is beneath.
    EXPECT_FALSE(client.tap("splashTitleLabel"));
    EXPECT_NE(client.lastError().find("\"splashTitleLabel\" is covered by"), std::string::npos) << client.lastError();
    ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("onboardingNextButton", 15)) << client.lastError();
    ASSERT_TRUE(client.tap("onboardingNextButton")) << client.lastError();
    ASSERT_TRUE(client.waitFor("MainTabBarVC", 10)) << client.lastError();
    auto screen = client.dump();
    ASSERT_TRUE(screen);
    EXPECT_NE(screen->find("MainVC"), std::string::npos);

    ASSERT_TRUE(client.push({{"type", "change_server_domen"}, {"d", R"({"server_domen":"api.corvel.test/v1/"})"}}));
    ASSERT_TRUE(client.quit());
    client.close();
    EXPECT_EQ(app.exitStatus(), 0);

    auto& settings = UserDefaultsHelper::shared();
    EXPECT_TRUE(settings.privacyShowed());
    EXPECT_TRUE(settings.onboardingFinished());
    EXPECT_EQ(settings.mainDomain(), "api.corvel.test/v1/");
    auto token = settings.pushFCMToken();
    ASSERT_TRUE(token);
    auto cached = loadCodable(UserDefaults::standard(), settings.kUserSettings);
    ASSERT_TRUE(cached);
    EXPECT_TRUE(cached->locations_list && !cached->locations_list->empty());
    EXPECT_FALSE(LangManager::shared().needsUpdate(LanguagePacks::version));
    EXPECT_FALSE(LangManager::shared().localized("buttom_nav_home_vpn").empty());

    auto loads = service->requests("load.main");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_TRUE(loads[0].signatureValid);
    EXPECT_EQ(loads[0].fields["push_token"], *token);
    auto packs = service->requests("get.langfile");
    ASSERT_EQ(packs.size(), 1u);
    EXPECT_EQ(packs[0].fields["need_lang"], settings.appLanguage());
}
