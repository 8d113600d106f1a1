// The app's window on a virtual X server at a HiDPI scale of 2: the real
// time one full frame of the main screen and of the location list takes to
// lay out, draw and present (the window is exposed, so it draws everything
// again) and from a click on a tab to the frame that shows the switch, both
// as the app measures them (the frames request; the tab bar alone satisfies
// the second), one frame in the middle of the tab switch's fade, and from
// the click to the X server showing the new tab's content. Needs a Secret Service (run it inside scripts/with-keyring).
// Reports only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "desktop/DesktopDriver.h"
#include "desktop/VirtualDisplay.h"
#include "service/ServiceStandIn.h"
#include "support/ChildProcess.h"
#include "support/ScratchFolder.h"

namespace {
namespace fs = std::filesystem;

// The centre of the last shown view with this identifier, from the dump's
// frames (each in its superview's coordinates).
std::optional<CGPoint> centreOf(const std::string& dump, const std::string& identifier) {
    std::vector<std::pair<std::size_t, CGPoint>> stack;
    std::optional<CGPoint> found;
    std::istringstream lines(dump);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t depth = line.find_first_not_of(' ');
        while (!stack.empty() && stack.back().first >= depth) stack.pop_back();
        const auto at = line.find("frame=(");
        if (at == std::string::npos) continue;
        double x = 0, y = 0, w = 0, h = 0;
        if (std::sscanf(line.c_str() + at, "frame=(%lf,%lf,%lf,%lf)", &x, &y, &w, &h) != 4) continue;
        const CGPoint parent = stack.empty() ? CGPoint{} : stack.back().second;
        const CGPoint origin{parent.x + x, parent.y + y};
        stack.emplace_back(depth, origin);
        if ((line + " ").find(" id=" + identifier + " ") != std::string::npos) found = CGPoint{origin.x + w / 2, origin.y + h / 2};
    }
    return found;
}

// The service, an X server, a returning user's data root and the app in its window at the tab bar.
struct Stage {
    ScratchFolder stateDir{"corvel-window-bench-service-"};
    ScratchFolder home{"corvel-window-bench-home-"};
    ServiceStandIn service{{0, stateDir.path(), {}, {}}};
    VirtualDisplay display{1000, 2000};
    std::unique_ptr<DesktopDriver> desktop;
    std::unique_ptr<ChildProcess> app;
    std::unique_ptr<ControlClient> control;
    std::string error;

    Stage() {
        if (!service.start() || !display.started()) {
            error = "no service or no X server";
            return;
        }
        setenv("CORVEL_API_HOST", service.host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service.reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service.caFile().c_str(), 1);
        setenv("CORVEL_HOME", home.path().c_str(), 1);
        UserDefaultsHelper::shared().setPrivacyShowed(true);
        UserDefaultsHelper::shared().setOnboardingFinished(true);
        desktop = std::make_unique<DesktopDriver>(display.name());
        desktop->setResources("Xft.dpi:\t192\n");
        desktop->setScale(2);
        setenv("DISPLAY", display.name().c_str(), 1);
        app = std::make_unique<ChildProcess>(CORVEL_APP_PATH, home.path() / "app-output.txt");
        unsetenv("DISPLAY");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        control = std::make_unique<ControlClient>(ControlServer::defaultSocketPath());
        while (!client().connect() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!client().waitFor("MainTabBarVC", 30) || !desktop->findWindow("Corvel VPN")) error = "the window never showed the tab bar";
        settle();
    }
    ~Stage() {
        if (control) {
            control->quit();
            control->close();
        }
        app.reset();
        desktop.reset();
        service.stop();
    }
    ControlClient& client() { return *control; }
    void settle() { client().request({{"cmd", "settle"}, {"timeout", 20}}, 25); }
    // Until the window has presented more than before frames. Looked at every
    // 2 ms, not back to back: each look is a request the measured app answers.
    // The figures are the app's own, so the look's delay is not in them.
    std::optional<ControlFrames> presentedAfter(std::uint64_t before) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto frames = client().frames(); frames && frames->presented > before) return frames;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }
    bool click(const std::string& identifier) {
        auto dump = client().dump();
        auto point = dump ? centreOf(*dump, identifier) : std::nullopt;
        if (point) desktop->click(*point);
        return point.has_value();
    }
};

Stage& stage() {
    static Stage shared;
    return shared;
}

void measureFullFrames(benchmark::State& state) {
    auto& s = stage();
    for (auto _ : state) {
        auto before = s.client().frames();
        if (!before) break;
        s.desktop->expose();
        auto after = s.presentedAfter(before->presented);
        if (!after) {
            state.SkipWithError("no frame after the expose");
            return;
        }
        state.SetIterationTime(after->frameSeconds);
    }
}

void FullFrameMainScreen(benchmark::State& state) {
    if (!stage().error.empty()) return state.SkipWithError(stage().error.c_str());
    measureFullFrames(state);
}

void FullFrameLocationList(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    if (!s.click("mainLocationRow") || !s.client().waitFor("serversTable", 10)) return state.SkipWithError("no location list");
    s.settle();
    measureFullFrames(state);
    s.desktop->key("Escape");
    s.client().waitFor("mainStatusControl", 10);
    s.settle();
}

// Pixels of two looks at the same area that differ by more than a trace of
// a fade (a few levels in any channel).
std::size_t changedPixels(const std::vector<std::uint32_t>& before, const std::vector<std::uint32_t>& after) {
    if (before.size() != after.size()) return after.size();
    std::size_t changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        for (int shift : {0, 8, 16})
            if (std::abs(int(before[i] >> shift & 0xFF) - int(after[i] >> shift & 0xFF)) > 2) {
                ++changed;
                break;
            }
    return changed;
}

// A click on the other tab, until the X server shows the new tab's content
// (partly faded in): the screen above the tab bar changed in more than a
// hundred pixels. Read from the display itself, so a frame that only turns
// the tab bar does not count.
void ClickToNewContent(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    const CGRect content(0, 120, 393, 560);
    for (auto _ : state) {
        s.settle();
        const auto before = s.desktop->pixels(content);
        if (before.empty()) return state.SkipWithError("the window cannot be read");
        // The other tab than the one shown.
        auto dump = s.client().dump();
        if (!dump) return state.SkipWithError("no dump");
        const bool settings = dump->find("selected=0") != std::string::npos;
        const double x = settings ? 393 * 0.75 : 393 * 0.25;
        s.desktop->click(CGPoint{x, 852 - 50});
        const auto clicked = std::chrono::steady_clock::now();
        double seconds = -1;
        while (std::chrono::steady_clock::now() - clicked < std::chrono::seconds(5)) {
            if (changedPixels(before, s.desktop->pixels(content)) > 100) {
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - clicked).count();
                break;
            }
        }
        if (seconds < 0) return state.SkipWithError("the new tab's content never showed");
        state.SetIterationTime(seconds);
    }
    s.settle();
}

// A frame in the middle of a tab switch's fade (the new tab fading in over
// the old one): a click on the other tab, then the app's own figure for the
// sixth frame presented after it, of the eighteen a 0.3 s fade takes at 60
// frames a second; and how many frames the whole switch presented.
void FadeFrameMidTab(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    bool settings = true;
    double switchFrames = 0;
    for (auto _ : state) {
        s.settle();
        auto before = s.client().frames();
        if (!before) break;
        const double x = settings ? 393 * 0.75 : 393 * 0.25;
        s.desktop->click(CGPoint{x, 852 - 50});
        const auto frames = s.presentedAfter(before->presented + 5);
        if (!frames) return state.SkipWithError("the fade drew no six frames");
        state.SetIterationTime(frames->frameSeconds);
        // The whole switch's frames: about eighteen when the fade keeps the display's rate.
        s.settle();
        if (auto settled = s.client().frames()) switchFrames += double(settled->presented - before->presented);
        settings = !settings;
    }
    state.counters["framesPerSwitch"] = benchmark::Counter(switchFrames, benchmark::Counter::kAvgIterations);
}

// A click on the other tab, until the first frame of the switch is presented.
void ClickToFrame(benchmark::State& state) {
    auto& s = stage();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    bool settings = true;
    for (auto _ : state) {
        auto dump = s.client().dump();
        auto before = s.client().frames();
        if (!dump || !before) break;
        // The bar's two items split its width; the bar lies at the window's bottom.
        const double x = settings ? 393 * 0.75 : 393 * 0.25;
        s.desktop->click(CGPoint{x, 852 - 50});
        auto after = s.presentedAfter(before->presented);
        if (!after) return state.SkipWithError("no frame after the click");
        s.settle();
        auto settled = s.client().frames();
        state.SetIterationTime(settled ? settled->inputSeconds : after->inputSeconds);
        settings = !settings;
    }
}
}  // namespace

BENCHMARK(FullFrameMainScreen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(FullFrameLocationList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ClickToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(FadeFrameMidTab)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(ClickToNewContent)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
