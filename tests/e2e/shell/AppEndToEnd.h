#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "service/ServiceStandIn.h"
#include "support/ChildProcess.h"
#include "support/RetryOnChanges.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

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
        if (previousPath) {
            setenv("PATH", previousPath->c_str(), 1);
            previousPath.reset();
            std::error_code ignored;
            std::filesystem::remove_all(openerDirectory(), ignored);
        }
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

    // The socket appears once the app has launched, and listens a moment after.
    static bool connectWhenListening(ControlClient& client, double seconds = 20) {
        return retryOnChanges(ControlServer::defaultSocketPath().parent_path(), seconds, [&] { return client.connect(); });
    }

    // From a first start's consent, through the onboarding, to the main tabs.
    static void passFirstStart(ControlClient& client) {
        ASSERT_TRUE(client.waitFor("privacyOkButton", 30)) << client.lastError();
        ASSERT_TRUE(client.tap("privacyOkButton")) << client.lastError();
        ASSERT_TRUE(client.waitFor("onboardingPageControl pages=3", 30)) << client.lastError();
        ASSERT_TRUE(client.tap("onboardingSkipButton")) << client.lastError();
        ASSERT_TRUE(client.waitFor("MainTabBarVC", 30)) << client.lastError();
    }

    // Once no transition or animation holds the screen, so a tap lands where it shows.
    static void settle(ControlClient& client) {
        auto reply = client.request({{"cmd", "settle"}, {"timeout", 10}}, 20);
        ASSERT_TRUE(reply && reply->value("ok", false)) << client.lastError();
    }

    // Where the stand-in opener of useOpener lives, beside this case's data root.
    std::filesystem::path openerDirectory() const {
        return env.root().parent_path() / (env.root().filename().string() + "-opener");
    }

    // Links the app opens go to this shell script, found as xdg-open ahead of
    // the real one on PATH until the case ends.
    void useOpener(const std::string& script) {
        writeText(openerDirectory() / "xdg-open", script);
        std::filesystem::permissions(openerDirectory() / "xdg-open", std::filesystem::perms::owner_all);
        const char* path = std::getenv("PATH");
        previousPath = path ? path : "";
        setenv("PATH", (openerDirectory().string() + ":" + *previousPath).c_str(), 1);
    }

    // What the sanitizers write when they find a fault; none belongs in the app's output.
    static constexpr const char* sanitizerMarks[] = {"AddressSanitizer", "LeakSanitizer", "UndefinedBehaviorSanitizer", "runtime error:"};

    std::filesystem::path stateDir;
    std::unique_ptr<ServiceStandIn> service;

private:
    std::optional<std::string> previousPath;  // PATH before useOpener
};
