// The OpenVPN road over a real tunnel, as a user walks it: corvel-vpn, its
// tunnel and the service stand-in run in the client namespace of a lab whose
// server namespace runs Debian's openvpn with an HTTP host only the tunnel
// reaches. The app is driven through its control socket; what the client
// namespace can reach is asked from inside it. Shared by the tunnel's
// end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "Storage/UserDefaultsHelper.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "foundation/Subprocess.h"
#include "netns/NamespaceProcess.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "service/ServiceStandIn.h"
#include "support/RetryOnChanges.h"
#include "support/TestEnvironment.h"

class OpenVPNRoadTest : public CorvelTest {
protected:
    using Side = NetworkNamespaces::Side;

    void SetUp() override {
        // Beside the data root, which is scanned for loose files and secrets afterwards.
        labFolder = env.root().string() + "-lab";
        std::string why;
        lab = OpenVPNLab::make(labFolder, TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, labFolder / "service", {}, {}});
        {
            // It listens on the client namespace's loopback, where the app looks for it.
            NamespaceScope inside(lab->client());
            ASSERT_TRUE(inside.entered());
            ASSERT_TRUE(service->start());
        }
        service->catalog().setOpenVPNServer(lab->profile());
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        // A returning user with Frankfurt chosen: the road starts on the main screen.
        auto& settings = UserDefaultsHelper::shared();
        settings.setPrivacyShowed(true);
        settings.setOnboardingFinished(true);
        settings.setServerId("1");
    }
    // Also after a SetUp that stopped early (no root: no lab, no service).
    void TearDown() override {
        client.reset();
        app.reset();
        if (lab) {
            EXPECT_TRUE(noOpenVPNLeft()) << "an openvpn outlived the app";
        }
        if (service) {
            EXPECT_EQ(service->refusals(), std::vector<std::string>{}) << "the service refused a request of the app";
            service->stop();
        }
        for (const char* name : {"CORVEL_API_HOST", "CORVEL_RESERVE_HOST", "CORVEL_TRUSTED_CA"}) unsetenv(name);
        lab.reset();
        std::error_code ignored;
        std::filesystem::remove_all(labFolder, ignored);
    }

    // corvel-vpn in the client namespace (after prefix, a program that execs
    // it), on the main screen and driven through its control socket.
    void startApp(const std::vector<std::string>& prefix = {}) {
        auto argv = prefix;
        argv.push_back(CORVEL_APP_PATH);
        launch(argv);
    }
    // argv, which runs corvel-vpn, in the client namespace, as startApp.
    void launch(const std::vector<std::string>& argv) {
        app = std::make_unique<NamespaceProcess>(lab->client(), argv, labFolder / "app-output.txt");
        ASSERT_TRUE(app->started());
        client = std::make_unique<ControlClient>(ControlServer::defaultSocketPath());
        // The socket appears once the app has launched.
        retryOnChanges(ControlServer::defaultSocketPath().parent_path(), 30, [&] { return connectClient() || !app->running(); });
        ASSERT_TRUE(app->running()) << app->output();
        ASSERT_TRUE(client->isConnected()) << "the control socket never answered";
        ASSERT_TRUE(client->waitFor("MainTabBarVC", 20)) << client->lastError();
        ASSERT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 15)) << client->lastError();
    }
    // The control socket takes its own user only.
    virtual bool connectClient() { return client->connect(); }
    void swipe(double dx) {
        ASSERT_TRUE(client->drag("mainStatusControl", dx, 0, 0.6)) << client->lastError() << "\n" << client->dump().value_or("");
    }
    void connect() {
        swipe(150);
        ASSERT_TRUE(client->waitFor("\"Protected\"", 30)) << client->lastError() << "\n" << app->output();
        settle();
    }
    void disconnect() {
        swipe(-150);
        expectOff();
    }
    // The control takes a swipe again once its animation has played to its rest.
    void settle() {
        ASSERT_TRUE(client->waitFor("id=statusVPNAnimation animation=loaded playing=false", 15)) << client->lastError();
    }
    // The control back at off, as after a failure or a disconnect.
    void expectOff() {
        EXPECT_TRUE(client->waitFor("\"Not protected\"", 30)) << client->lastError();
        EXPECT_TRUE(client->waitFor("id=mainStatusControl status=disabled", 30)) << client->lastError();
        settle();
    }

    bool killSwitchTable() {
        return lab->namespaces().run(Side::client, {"nft", "list", "tables"}).output.find(KillSwitch::tableName()) !=
               std::string::npos;
    }
    std::vector<pid_t> openVPNProcesses() {
        std::vector<pid_t> found;
        std::error_code error;
        for (pid_t pid : lab->namespaces().processes(Side::client))
            if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) ==
                Subprocess::systemProgram("openvpn"))
                found.push_back(pid);
        return found;
    }
    bool noOpenVPNLeft() {
        // openvpn leaves on its own once asked or orphaned; this waits for each one's end.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (pid_t pid : openVPNProcesses()) {
            const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
            if (!waitForProcessEnd(pid, std::max(0.0, left))) return false;
        }
        return openVPNProcesses().empty();
    }

    std::filesystem::path labFolder;
    std::unique_ptr<OpenVPNLab> lab;
    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<NamespaceProcess> app;
    std::unique_ptr<ControlClient> client;
};
