// Time from a connect request to the connected status on loopback: the
// controller asks the stand-in service for the location, then starts the
// OpenVPN package's tunnel (its simulated connect delay set to zero) or the
// kestrin process. Reports only.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Storage/UserDefaultsHelper.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "foundation/ManualScheduler.h"
#include "foundation/Scheduler.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "networkextension/NEPreferencesStore.h"
#include "networkextension/NEVPNConnection.h"
#include "openvpn/TunnelSimulation.h"
#include "service/ServiceStandIn.h"

namespace {
struct Stage {
    std::filesystem::path root = std::filesystem::temp_directory_path() / "corvel-vpnmanager-bench";
    std::unique_ptr<ServiceStandIn> service;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<OpenVPNManager> manager;

    Stage() {
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        setenv("CORVEL_HOME", (root / "home").c_str(), 1);
        setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1);
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, root / "state", {}, {}});
        service->start();
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        Scheduler::install(scheduler);
        Keychain::install(std::make_shared<InMemoryKeychain>());
        OpenVPN::TunnelSimulation::setConnectDelay(0);
        StandardOutput::beginCapture();
        manager = std::make_shared<OpenVPNManager>();
        scheduler->runUntilIdle();
    }

    bool allStatuses(NEVPNStatus wanted, const std::string& bundle = "") {
        auto records = NEPreferencesStore::loadAll();
        if (!records) return false;
        int matching = 0;
        for (const auto& record : *records) {
            if (!bundle.empty() && record.protocolConfiguration &&
                record.protocolConfiguration->providerBundleIdentifier != bundle)
                continue;
            ++matching;
            if (NEVPNConnection::forConfiguration(record.identifier)->status() != wanted) return false;
        }
        return matching > 0;
    }

    void connectAndStop(benchmark::State& state, const std::string& location, const std::string& bundle) {
        UserDefaultsHelper::shared().setServerId(location);
        for (auto _ : state) {
            manager->requestConfig(0);
            if (!scheduler->waitUntil([&] { return allStatuses(NEVPNStatus::connected, bundle); }, 20)) {
                state.SkipWithError("no connection");
                break;
            }
            state.PauseTiming();
            manager->disconnect();
            scheduler->waitUntil([&] { return allStatuses(NEVPNStatus::disconnected); }, 20);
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

static void BM_ConnectOpenVPN(benchmark::State& state) {
    stage().connectAndStop(state, "1", OpenVPN::VPNManager::tunnelBundleIdentifier);
}
BENCHMARK(BM_ConnectOpenVPN)->UseRealTime()->Unit(benchmark::kMillisecond);

static void BM_ConnectVLESS(benchmark::State& state) { stage().connectAndStop(state, "2", "qalm.zuraruvov.team.Kestrin"); }
BENCHMARK(BM_ConnectVLESS)->UseRealTime()->Unit(benchmark::kMillisecond);
