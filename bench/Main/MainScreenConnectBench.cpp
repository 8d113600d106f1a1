// Time from the end of a connect swipe to the main screen showing the
// connection: the control's relays say "loading" as a swipe past the
// threshold leaves them, the screen asks the stand-in service for the
// location and starts the tunnel, and the system's connected status turns the
// control on. OpenVPN (the package's tunnel, its simulated delay zero); the
// VLESS road runs a real engine, so it is measured in namespaces, in
// bench/Engine. Reports only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Main/MainUIRegistration.h"
#include "Main/MainVC.h"
#include "Storage/UserDefaultsHelper.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Scheduler.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "openvpn/TunnelSimulation.h"
#include "service/ServiceStandIn.h"
#include "../ConnectRoadStage.h"
#include "uikit/UIWindow.h"

namespace {
struct Stage : ConnectRoadStage {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    std::shared_ptr<MainVC> screen;

    Stage() : ConnectRoadStage("corvel-mainscreen-bench", KESTRIN_PATH) {
        registerMainUI();
        screen = std::make_shared<MainVC>("", std::make_shared<OpenVPNManager>(), std::weak_ptr<RouterProtocol>{});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        scheduler->runUntilIdle();
    }

    void connectAndStop(benchmark::State& state, const std::string& location) {
        UserDefaultsHelper::shared().setServerId(location);
        auto control = screen->statusConnectionView.lock();
        for (auto _ : state) {
            control->statusAnimation.accept(StatusVPN::loading);
            control->statusChanged.accept(StatusVPN::loading);
            if (!scheduler->waitUntil([&] { return control->statusAnimation.value() == StatusVPN::enabled; }, 20)) {
                state.SkipWithError("no connection");
                break;
            }
            state.PauseTiming();
            control->statusAnimation.accept(StatusVPN::endConnection);
            control->statusChanged.accept(StatusVPN::endConnection);
            // The control's disconnect transition runs on the clock; then the tunnel is down.
            scheduler->waitUntil([&] {
                scheduler->advance(0.1);
                return control->statusAnimation.value() == StatusVPN::disabled && !screen->timer;
            }, 20);
            StandardOutput::beginCapture();
            state.ResumeTiming();
        }
    }
};
Stage& stage() {
    static Stage instance;
    return instance;
}
}  // namespace

static void BM_SwipeToConnectedOpenVPN(benchmark::State& state) { stage().connectAndStop(state, "1"); }
BENCHMARK(BM_SwipeToConnectedOpenVPN)->UseRealTime()->Unit(benchmark::kMillisecond);

