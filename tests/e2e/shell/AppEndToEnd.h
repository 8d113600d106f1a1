#pragma once

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "service/ServiceStandIn.h"
#include "support/ChildProcess.h"
#include "support/TestEnvironment.h"

// The app as its own process on this case's data root, pointed at a
// stand-in of its own through the build-setting variables.
class AppEndToEnd : public CorvelTest {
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
        EXPECT_EQ(service->refusals(), std::vector<std::string>{}) << "the service refused a request of the app";
        service->stop();
        unsetenv("CORVEL_API_HOST");
        unsetenv("CORVEL_RESERVE_HOST");
        unsetenv("CORVEL_TRUSTED_CA");
        std::error_code ignored;
        std::filesystem::remove_all(stateDir, ignored);
    }

    // Headless: drivers need no window, and a test never opens one on the desktop it runs on.
    std::unique_ptr<ChildProcess> startApp(const std::string& output = "app-output.txt") {
        return std::make_unique<ChildProcess>(CORVEL_APP_PATH, env.root() / output, std::vector<std::string>{"--headless"});
    }

    // The socket appears once the app has launched; this waits for that real
    // event without letting any time pass on purpose.
    static bool connectWhenListening(ControlClient& client, double seconds = 20) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (client.connect()) return true;
            std::this_thread::yield();
        }
        return false;
    }

    std::filesystem::path stateDir;
    std::unique_ptr<ServiceStandIn> service;
};
