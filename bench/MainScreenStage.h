#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>

#include "ConnectRoadStage.h"
#include "Main/MainUIRegistration.h"
#include "Main/MainVC.h"
#include "Storage/UserDefaultsHelper.h"
#include "uikit/UIWindow.h"

// The main screen on a connect-road stage: a window holding MainVC with a
// connection controller of its own, and the time from the end of a connect
// swipe (the control's relays saying "loading" as a swipe past the threshold
// leaves them) to the control showing the connection. Each round then
// disconnects, untimed, until the control rests at off and `down` says the
// tunnel is gone.
struct MainScreenStage : ConnectRoadStage {
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRect(0, 0, 390, 844));
    std::shared_ptr<MainVC> screen;

    MainScreenStage(const std::string& folder, const char* kestrin) : ConnectRoadStage(folder, kestrin) {
        registerMainUI();
        screen = std::make_shared<MainVC>("", std::make_shared<OpenVPNManager>(), std::weak_ptr<RouterProtocol>{});
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        scheduler->runUntilIdle();
    }

    // The control showing the connection after a swipe; false when it never does.
    bool swipeToConnected() {
        auto control = screen->statusConnectionView.lock();
        control->statusAnimation.accept(StatusVPN::loading);
        control->statusChanged.accept(StatusVPN::loading);
        return scheduler->waitUntil([&] { return control->statusAnimation.value() == StatusVPN::enabled; }, 20);
    }
    void swipeToDisconnected(const std::function<bool()>& down = {}) {
        auto control = screen->statusConnectionView.lock();
        control->statusAnimation.accept(StatusVPN::endConnection);
        control->statusChanged.accept(StatusVPN::endConnection);
        // The control's disconnect transition runs on the clock; then the tunnel is down.
        scheduler->waitUntil([&] {
            scheduler->advance(0.1);
            return control->statusAnimation.value() == StatusVPN::disabled && !screen->timer && (!down || down());
        }, 20);
    }

    void connectAndStop(benchmark::State& state, const std::string& location, const std::function<bool()>& down = {}) {
        UserDefaultsHelper::shared().setServerId(location);
        for (auto _ : state) {
            if (!swipeToConnected()) {
                state.SkipWithError("no connection");
                break;
            }
            state.PauseTiming();
            swipeToDisconnected(down);
            StandardOutput::beginCapture();
            state.ResumeTiming();
        }
    }
};
