// Time from process start to the tab bar against the stand-in on loopback,
// without the splash screen's fixed wait, and the app process's peak memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

#include "App/Shell/SplashAnimatedVC.h"
#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "service/ServiceStandIn.h"

extern char** environ;

namespace {
std::filesystem::path scratch(const std::string& prefix) {
    std::random_device random;
    auto path = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::filesystem::create_directories(path);
    return path;
}

void StartToTabBar(benchmark::State& state) {
    auto stateDir = scratch("corvel-bench-service-");
    ServiceStandIn service({0, stateDir, {}, {}});
    if (!service.start()) {
        state.SkipWithError("the service stand-in did not start");
        return;
    }
    setenv("CORVEL_API_HOST", service.host().c_str(), 1);
    setenv("CORVEL_RESERVE_HOST", service.reserveHost().c_str(), 1);
    setenv("CORVEL_TRUSTED_CA", service.caFile().c_str(), 1);

    long peakKiB = 0;
    for (auto _ : state) {
        // A returning user who agreed and saw onboarding; no token yet.
        auto home = scratch("corvel-bench-home-");
        setenv("CORVEL_HOME", home.c_str(), 1);
        UserDefaultsHelper::shared().setPrivacyShowed(true);
        UserDefaultsHelper::shared().setOnboardingFinished(true);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>(CORVEL_APP_PATH), nullptr};
        auto started = std::chrono::steady_clock::now();
        pid_t pid = -1;
        posix_spawn(&pid, CORVEL_APP_PATH, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);

        ControlClient client(ControlServer::defaultSocketPath());
        while (!client.connect() && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) std::this_thread::yield();
        bool shown = client.waitFor("MainTabBarVC", 20);
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        state.SetIterationTime(elapsed - SplashAnimatedVC::firstLoadDelay);
        client.quit();
        client.close();

        int status = 0;
        rusage usage{};
        wait4(pid, &status, 0, &usage);
        peakKiB = std::max(peakKiB, usage.ru_maxrss);
        std::filesystem::remove_all(home);
        if (!shown) {
            state.SkipWithError("the tab bar never showed");
            break;
        }
    }
    state.counters["peak_rss_MiB"] = double(peakKiB) / 1024.0;
    service.stop();
    std::filesystem::remove_all(stateDir);
}
BENCHMARK(StartToTabBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
}  // namespace
