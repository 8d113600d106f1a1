// Start to tab bar of the real app against the stand-in on loopback, timed by
// the app's own signposts with the splash screen's fixed wait taken out: from
// `main`, and from the moment this process spawned it. A fresh start (a new
// data root where only consent and onboarding are recorded) and a warm one
// (the data root of an earlier start: device id, push token and language pack
// stored) run in turns, so machine noise falls on both. Also the app's peak
// memory at the tab bar and how many drawing libraries it has mapped by then.
// Headless, and in a window on a virtual X server at a HiDPI scale of 2,
// where the time from `main` to the window's first frame is reported too.
// Needs a Secret Service (run it inside scripts/with-keyring); $CORVEL_APP
// names another build of the app to start. Reports only.
//
// StartWithALargeReply: the same starts where "load.main" answers with a
// location list grown to the argument's MiB (16: the largest reply the app
// takes); the warm start finds what the fresh one cached, if it could. Also
// the app's processor time at the tab bar, how many warm starts never got
// there (their settings lost), how many files the starts set aside and how
// large the settings file grew.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "../LargeReply.h"
#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "desktop/DesktopDriver.h"
#include "desktop/VirtualDisplay.h"
#include "service/ServiceStandIn.h"
#include "support/ScratchFolder.h"

extern char** environ;

namespace {
namespace fs = std::filesystem;

double steadyNow() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// A field of /proc/<pid>/status in kB, or 0.
long statusKiB(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    return 0;
}

// User and system time of pid so far, in seconds.
double cpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 1; i <= 13 && fields >> field; ++i)
        if (i >= 12) ticks += std::atof(field.c_str());
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int drawingLibrariesMapped(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::vector<std::string> seen;
    for (std::string line; std::getline(maps, line);) {
        for (const char* name : {"libcairo", "libpango", "librsvg", "librlottie"}) {
            if (line.find(std::string("/") + name) == std::string::npos) continue;
            const std::string file = line.substr(line.find('/'));
            if (std::find(seen.begin(), seen.end(), file) == seen.end()) seen.push_back(file);
        }
    }
    return static_cast<int>(seen.size());
}

// Waits for the app to end after its quit; one that hangs is killed.
void stop(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

struct Start {
    double fromMain = 0;   // seconds, splash wait taken out
    double fromSpawn = 0;  // seconds, splash wait taken out
    double peakMiB = 0;
    int drawingLibraries = 0;
    double firstFrame = 0;  // seconds from main, windowed
    double cpuSeconds = 0;  // the app's, all its threads, at the tab bar
    std::string error;
};

const char* appPath() {
    const char* other = std::getenv("CORVEL_APP");
    return other && *other ? other : CORVEL_APP_PATH;
}

// One start of the app on home, up to the tab bar, then a clean quit;
// headless, or windowed on display.
Start launch(const fs::path& home, const std::string& display, double patience = 20) {
    setenv("CORVEL_HOME", home.c_str(), 1);
    if (display.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", display.c_str(), 1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    char headless[] = "--headless";
    char* argv[] = {const_cast<char*>(appPath()), display.empty() ? headless : nullptr, nullptr};
    pid_t pid = -1;
    const double spawnedAt = steadyNow();
    const int spawned = posix_spawn(&pid, appPath(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    Start start;
    if (spawned != 0) {
        start.error = "the app did not start";
        return start;
    }

    ControlClient client(ControlServer::defaultSocketPath());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!client.connect() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    if (!client.waitFor("MainTabBarVC", patience)) {
        start.error = "the tab bar never showed: " + client.lastError();
    } else if (auto marks = client.signposts(); !marks || !marks->count("main") || !marks->count("tabBarShown") ||
                                                !marks->count("splashWaitBegan") || !marks->count("splashWaitEnded")) {
        start.error = "the app reported no start-up signposts";
    } else {
        auto& m = *marks;
        const double splashWait = m["splashWaitEnded"] - m["splashWaitBegan"];
        start.fromMain = m["tabBarShown"] - m["main"] - splashWait;
        start.fromSpawn = m["tabBarShown"] - spawnedAt - splashWait;
        start.peakMiB = static_cast<double>(statusKiB(pid, "VmHWM")) / 1024.0;
        start.cpuSeconds = cpuSeconds(pid);
        if (m.count("window.firstFrame")) start.firstFrame = m["window.firstFrame"] - m["main"];
        start.drawingLibraries = drawingLibrariesMapped(pid);
    }
    client.quit();
    client.close();
    stop(pid);
    return start;
}

// The stand-in on loopback, the app pointed at it through the build-setting
// variables; none, with the benchmark skipped, where it cannot run.
std::unique_ptr<ServiceStandIn> startService(benchmark::State& state, const fs::path& stateDir) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
        state.SkipWithError("no session bus: run inside scripts/with-keyring");
        return nullptr;
    }
    auto service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, stateDir, {}, {}});
    if (!service->start()) {
        state.SkipWithError("the service stand-in did not start");
        return nullptr;
    }
    setenv("CORVEL_API_HOST", service->host().c_str(), 1);
    setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
    setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
    return service;
}

// A new data root of a returning user who agreed and saw onboarding.
ScratchFolder returningUser() {
    ScratchFolder home("corvel-bench-home-");
    setenv("CORVEL_HOME", home.path().c_str(), 1);
    UserDefaultsHelper::shared().setPrivacyShowed(true);
    UserDefaultsHelper::shared().setOnboardingFinished(true);
    return home;
}

void startToTabBar(benchmark::State& state, bool windowed) {
    const ScratchFolder stateDir("corvel-bench-service-");
    auto service = startService(state, stateDir.path());
    if (!service) return;
    std::unique_ptr<VirtualDisplay> screen;
    std::string display;
    if (windowed) {
        screen = std::make_unique<VirtualDisplay>(1000, 2000);
        DesktopDriver(screen->name()).setResources("Xft.dpi:\t192\n");
        display = screen->name();
    }
    const ScratchFolder warmHome = returningUser();
    Start first = launch(warmHome.path(), display);  // fills the warm data root

    std::vector<double> freshFromMain, freshFromSpawn, warmFromMain, warmFromSpawn, freshFirstFrame, warmFirstFrame;
    double peakMiB = first.peakMiB;
    int drawingLibraries = first.drawingLibraries;
    std::string error = first.error;
    for (auto _ : state) {
        if (!error.empty()) break;
        Start fresh = launch(returningUser().path(), display);
        Start warm = launch(warmHome.path(), display);
        for (const Start* start : {&fresh, &warm}) {
            if (!start->error.empty()) error = start->error;
            peakMiB = std::max(peakMiB, start->peakMiB);
            drawingLibraries = std::max(drawingLibraries, start->drawingLibraries);
        }
        freshFromMain.push_back(fresh.fromMain);
        freshFromSpawn.push_back(fresh.fromSpawn);
        warmFromMain.push_back(warm.fromMain);
        warmFromSpawn.push_back(warm.fromSpawn);
        freshFirstFrame.push_back(fresh.firstFrame);
        warmFirstFrame.push_back(warm.firstFrame);
        state.SetIterationTime(fresh.fromSpawn);
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
    state.counters["fresh_main_ms"] = median(freshFromMain) * 1000;
    state.counters["fresh_spawn_ms"] = median(freshFromSpawn) * 1000;
    state.counters["warm_main_ms"] = median(warmFromMain) * 1000;
    state.counters["warm_spawn_ms"] = median(warmFromSpawn) * 1000;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["drawing_libs"] = drawingLibraries;
    if (windowed) {
        state.counters["fresh_first_frame_ms"] = median(freshFirstFrame) * 1000;
        state.counters["warm_first_frame_ms"] = median(warmFirstFrame) * 1000;
    }
    service->stop();
}

std::size_t filesSetAside(const fs::path& home) {
    std::size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos) ++count;
    return count;
}

void StartWithALargeReply(benchmark::State& state) {
    const ScratchFolder stateDir("corvel-bench-service-");
    auto service = startService(state, stateDir.path());
    if (!service) return;
    const auto reply = largeMainReply(service->catalog(), static_cast<std::size_t>(state.range(0)));
    service->fail("load.main", ServiceStandIn::Failure::json(reply));
    std::vector<double> freshFromMain, warmFromMain, freshCPU, warmCPU;
    double peakMiB = 0, settingsMiB = 0;
    std::size_t setAside = 0, warmFailed = 0;
    std::string error;
    for (auto _ : state) {
        const ScratchFolder root = returningUser();
        const fs::path& home = root.path();
        // Patient: such a start once took minutes.
        Start fresh = launch(home, "", 240);
        std::error_code ignored;
        settingsMiB = std::max(settingsMiB, static_cast<double>(fs::file_size(home / "UserDefaults.json", ignored)) / (1 << 20));
        // A warm start that lost the settings waits on the consent for good.
        Start warm = fresh.error.empty() ? launch(home, "", 20 + 4 * fresh.fromSpawn) : Start{};
        setAside += filesSetAside(home);
        if (!fresh.error.empty()) {
            error = fresh.error;
            break;
        }
        peakMiB = std::max({peakMiB, fresh.peakMiB, warm.peakMiB});
        freshFromMain.push_back(fresh.fromMain);
        freshCPU.push_back(fresh.cpuSeconds);
        if (warm.error.empty()) {
            warmFromMain.push_back(warm.fromMain);
            warmCPU.push_back(warm.cpuSeconds);
        } else {
            ++warmFailed;
        }
        state.SetIterationTime(fresh.fromMain);
    }
    if (!error.empty()) state.SkipWithError(error.c_str());
    state.counters["reply_MiB"] = static_cast<double>(reply.dump().size()) / (1 << 20);
    state.counters["locations"] = static_cast<double>(reply["response"]["locations_list"].size());
    state.counters["fresh_main_ms"] = median(freshFromMain) * 1000;
    state.counters["warm_main_ms"] = median(warmFromMain) * 1000;
    state.counters["fresh_cpu_ms"] = median(freshCPU) * 1000;
    state.counters["warm_cpu_ms"] = median(warmCPU) * 1000;
    state.counters["warm_failed"] = static_cast<double>(warmFailed);
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["settings_file_MiB"] = settingsMiB;
    state.counters["set_aside"] = static_cast<double>(setAside);
    service->stop();
}

void StartToTabBar(benchmark::State& state) { startToTabBar(state, false); }
void StartToTabBarWindowed(benchmark::State& state) { startToTabBar(state, true); }
// The reported time is a fresh start from spawn; the counters are medians.
BENCHMARK(StartToTabBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(StartToTabBarWindowed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
// The reported time is a fresh start from main; the counters are medians.
BENCHMARK(StartWithALargeReply)->Arg(11)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
}  // namespace
