#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "API/Requests/GetMain.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/LoggerManager.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/StandardOutput.h"
#include "brindle/ProfileManager.h"
#include "brindle/SharedPreferences.h"
#include "foundation/NotificationCenter.h"
#include "networkextension/ExtensionProcessHost.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/TunnelSimulation.h"
#include "foundation/Bundle.h"
#include "platform/net/ServiceFixture.h"
#include "support/DataRootScan.h"
#include "support/TextFiles.h"

namespace {

constexpr const char* kestrinBundle = "qalm.zuraruvov.team.Kestrin";
constexpr const char* openVPNBundle = OpenVPN::VPNManager::tunnelBundleIdentifier;

// Children of parent (of this process: the extensions the system launched)
// that are still alive; zombies are left for their host to reap.
int runningExtensions(pid_t parent = ::getpid()) {
    int found = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string pid, comm, state;
        long ppid = 0;
        if (!(in >> pid >> comm >> state >> ppid)) continue;
        if (ppid == parent && state != "Z") ++found;
    }
    return found;
}

// The app's controller against the service stand-in over verified TLS, with
// the real Kestrin process and the simulated OpenVPN tunnel (the real one
// runs only in namespaces: tests/e2e/tunnel).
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
        env.scheduler().waitUntil([&] { return runningExtensions() == 0; }, 20.0);
        StandardOutput::endCapture();
        unsetenv("CORVEL_KESTRIN");
        unsetenv("CORVEL_API_HOST");
        ServiceFixture::TearDown();
    }

    std::optional<NEPreferencesStore::Record> configuration(const std::string& bundle) {
        for (const auto& record : NEPreferencesStore::loadAll().value_or(std::vector<NEPreferencesStore::Record>{}))
            if (record.protocolConfiguration && record.protocolConfiguration->providerBundleIdentifier == bundle)
                return record;
        return std::nullopt;
    }
    NEVPNStatus status(const std::string& bundle) {
        auto record = configuration(bundle);
        return record ? NEVPNConnection::forConfiguration(record->identifier)->status() : NEVPNStatus::invalid;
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
                return runningExtensions() == 0;
            },
            20.0));
        const auto records = NEPreferencesStore::loadAll();
        ASSERT_TRUE(records);
        for (const auto& record : *records) EXPECT_FALSE(record.onDemandEnabled);
    }

    OpenVPN::TunnelSimulation::Registration simulatedOpenVPN;
    std::shared_ptr<OpenVPNManager> manager;
    rx::DisposeBag bag;
    int failures = 0;
};

TEST_F(VPNRoadTest, OpenVPNLocationConnectsAndDisconnects) {
    const std::string userToken = "e2e-road-user-token-31f0";
    UserDefaultsHelper::shared().setUserToken(userToken);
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

    // Connected, the app's log writes into the tunnel's log file; a request made now lands there too.
    bool answered = false;
    auto load = API::Main::GetMain().request().subscribe([&](const ApiResult&) { answered = true; });
    ASSERT_TRUE(waitFor([&] { return answered; }));
    expectEverythingStopped();

    // The debug log, the stores and what was printed keep no credential.
    std::map<std::string, std::string> secrets{{"user token", userToken},
                                               {"signing key", *Bundle::main().infoString("CorvelSignKey")},
                                               {"reserve signing key", *Bundle::main().infoString("CorvelSignKeyAlt")}};
    for (const auto& credential : service()->catalog().credentialsIssued()) secrets["issued " + credential] = credential;
    ASSERT_GT(secrets.size(), 3u) << "the service handed out the tunnel's password";
    std::string printed;
    for (const auto& line : StandardOutput::captured()) printed += line + "\n";
    EXPECT_NE(logFileText().find("Request: "), std::string::npos) << "the request was logged";
    EXPECT_EQ(DataRootScan::secretsFound(env.root(), {{"standard output", printed}}, secrets), std::vector<std::string>{});
}

// Where no VLESS server stands behind the location, the connect fails as
// the service says, before any Kestrin or engine runs (and so before any
// rule of this namespace could change).
TEST_F(VPNRoadTest, AVLESSLocationWithNoServerBehindItFailsBeforeKestrinRuns) {
    std::vector<std::string> errors;
    manager->error.subscribe([&](const std::string& text) { errors.push_back(text); }).disposed(bag);
    UserDefaultsHelper::shared().setServerId("2");
    manager->requestConfig(0);
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(runningExtensions(), 0);
    EXPECT_EQ(status(kestrinBundle), NEVPNStatus::invalid);
}

// A start the system took, whose provider then gives up before it is ever
// connected, ends in exactly one failure, its tunnel stopped and no process
// left behind.
TEST_F(VPNRoadTest, AStartWhoseProviderGivesUpFailsOnce) {
    // Kestrin fails or never runs in every case, so no engine ever uses this server.
    service()->catalog().setVLESSServer(VLESSServerProfile{"127.0.0.1", 9, "6b1f3c9e-2a1d-4c55-9a0e-0000000000a1", {}, {}});
    std::shared_ptr<NotificationCenter::Token> spoiler;
    auto kestrinAs = [](const char* executable, const char* mode) {
        return [executable, mode] {
            setenv("CORVEL_KESTRIN", executable, 1);
            setenv("CORVEL_BROKEN_EXTENSION", mode, 1);
        };
    };
    // Asks for the location and waits until the system is starting its tunnel (or has given up).
    auto startAt = [&](const char* location, const char* bundle) {
        UserDefaultsHelper::shared().setServerId(location);
        manager->requestConfig(0);
        ASSERT_TRUE(waitFor([&] { return status(bundle) == NEVPNStatus::connecting || failures > 0; }));
    };
    struct Case {
        const char* name;
        const char* bundle;
        std::function<void()> arrange;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"the profile is gone when kestrin reads it", kestrinBundle,
         [&] {
             // Taken away as the system launches the extension, after the app saved it.
             spoiler = NotificationCenter::defaultCenter().addObserver(
                 NEVPNStatusDidChangeNotification, [](const Notification&) {
                     auto profile = std::get<std::optional<Profile>>(
                         ProfileManager::get(SharedPreferences::selectedProfileID()));
                     if (profile) std::filesystem::remove(profile->path);
                 });
         },
         [&] { startAt("2", kestrinBundle); }},
        {"no kestrin executable", kestrinBundle, kestrinAs("/nonexistent/kestrin", ""),
         [&] { startAt("2", kestrinBundle); }},
        {"kestrin crashes after the start", kestrinBundle, kestrinAs(BROKEN_EXTENSION_PATH, "crash"),
         [&] { startAt("2", kestrinBundle); }},
        {"kestrin never calls back", kestrinBundle, kestrinAs(BROKEN_EXTENSION_PATH, "silent"),
         [&] {
             startAt("2", kestrinBundle);
             env.advance(ExtensionProcessHost::callBackTimeout);
         }},
        {"the tunnel cannot parse its configuration", openVPNBundle, [] {},
         [&] {
             // A running tunnel is restarted; its text is spoiled while the restart waits.
             startAt("1", openVPNBundle);
             env.advance(OpenVPN::TunnelSimulation::connectDelay());
             ASSERT_EQ(status(openVPNBundle), NEVPNStatus::connected);
             manager->requestConfig(0);
             ASSERT_TRUE(waitFor([&] { return status(openVPNBundle) == NEVPNStatus::disconnected; }));
             auto record = configuration(openVPNBundle);
             record->protocolConfiguration->providerConfiguration["configuration"] = "garbage";
             ASSERT_TRUE(NEPreferencesStore::save(*record));
             env.advance(OpenVPNManager::restartDelay);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        failures = 0;
        c.arrange();
        c.start();
        ASSERT_TRUE(waitFor([&] { return failures > 0; }));
        ASSERT_TRUE(waitFor([&] { return runningExtensions() == 0; }));
        env.advance(OpenVPNManager::restartDelay);
        EXPECT_EQ(failures, 1);
        EXPECT_EQ(status(c.bundle), NEVPNStatus::disconnected);

        spoiler.reset();
        setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1);
        unsetenv("CORVEL_BROKEN_EXTENSION");
    }
    service()->catalog().setVLESSServer(std::nullopt);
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
