#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Storage/UserDefaultsHelper.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/StandardOutput.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/TunnelSimulation.h"
#include "platform/net/ServiceFixture.h"

namespace {

constexpr const char* kestrinBundle = "qalm.zuraruvov.team.Kestrin";
constexpr const char* openVPNBundle = OpenVPN::VPNManager::tunnelBundleIdentifier;

// Children of this process named kestrin that are still alive (zombies are
// left for their host to reap).
int runningKestrins() {
    int found = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state;
        long parent = 0;
        if (!(in >> pid >> comm >> state >> parent)) continue;
        if (parent == ::getpid() && comm == "(kestrin)" && state != "Z") ++found;
    }
    return found;
}

// The app's controller against the service stand-in over verified TLS, with
// the real Kestrin process and the OpenVPN package's own tunnel.
class VPNRoadTest : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        setenv("CORVEL_API_HOST", service()->host().c_str(), 1);
        setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1);
        OpenVPN::TunnelSimulation::setConnectDelay(1.0);
        StandardOutput::beginCapture();
        manager = std::make_shared<OpenVPNManager>();
        manager->failConnected.subscribe([this](bool) { ++failures; }).disposed(bag);
        env.runUntilIdle();
    }
    void TearDown() override {
        manager->disconnect();
        env.scheduler().waitUntil([&] { return runningKestrins() == 0; }, 20.0);
        StandardOutput::endCapture();
        unsetenv("CORVEL_KESTRIN");
        unsetenv("CORVEL_API_HOST");
        ServiceFixture::TearDown();
    }

    NEVPNStatus status(const std::string& bundle) {
        for (const auto& record : NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{}))
            if (record.protocolConfiguration && record.protocolConfiguration->providerBundleIdentifier == bundle)
                return NEVPNConnection::forConfiguration(record.identifier)->status();
        return NEVPNStatus::invalid;
    }

    void expectEverythingStopped() {
        manager->disconnect();
        ASSERT_TRUE(env.scheduler().waitUntil(
            [&] {
                auto records = NEPreferencesStore::loadAll();
                if (!records || records->empty()) return false;
                for (const auto& record : *records)
                    if (record.enabled || NEVPNConnection::forConfiguration(record.identifier)->status() !=
                                              NEVPNStatus::disconnected)
                        return false;
                return runningKestrins() == 0;
            },
            20.0));
        const auto records = NEPreferencesStore::loadAll();
        ASSERT_TRUE(records);
        for (const auto& record : *records) EXPECT_FALSE(record.onDemandEnabled);
    }

    std::shared_ptr<OpenVPNManager> manager;
    rx::DisposeBag bag;
    int failures = 0;
};

TEST_F(VPNRoadTest, OpenVPNLocationConnectsAndDisconnects) {
    UserDefaultsHelper::shared().setServerId("1");
    manager->requestConfig(0);
    ASSERT_TRUE(waitFor([&] { return status(openVPNBundle) == NEVPNStatus::connecting; }));
    env.advance(OpenVPN::TunnelSimulation::connectDelay());
    EXPECT_EQ(status(openVPNBundle), NEVPNStatus::connected);
    ASSERT_EQ(service()->requests("server.get.no_auth").size(), 1u);
    EXPECT_EQ(service()->requests("server.get.no_auth")[0].fields["location_id"], "1");
    EXPECT_TRUE(service()->requests("server.get.no_auth")[0].signatureValid);
    EXPECT_EQ(manager->cfg()->configuration.remotes().at(0).host, "127.0.0.1");
    EXPECT_EQ(failures, 0);

    expectEverythingStopped();
}

TEST_F(VPNRoadTest, VLESSLocationRunsKestrinUntilDisconnected) {
    UserDefaultsHelper::shared().setServerId("2");
    manager->requestConfig(0);
    ASSERT_TRUE(waitFor([&] { return status(kestrinBundle) == NEVPNStatus::connected; }));
    EXPECT_EQ(runningKestrins(), 1);
    EXPECT_EQ(failures, 0);

    expectEverythingStopped();
    EXPECT_EQ(status(kestrinBundle), NEVPNStatus::disconnected);
}

TEST_F(VPNRoadTest, UnknownLocationFailsWithTheServiceText) {
    std::vector<std::string> errors;
    manager->error.subscribe([&](const std::string& text) { errors.push_back(text); }).disposed(bag);
    UserDefaultsHelper::shared().setServerId("999");
    manager->requestConfig(0);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{}).empty());
}

}  // namespace
