// Time from a connect request to the connected status on loopback: the
// controller asks the stand-in service for the location, then starts the
// OpenVPN package's tunnel (its simulated connect delay set to zero). The
// VLESS road runs a real engine, so it is measured in namespaces, with
// Kestrin's and the engine's peak memory, in bench/Engine. Reports only.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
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
#include "../ConnectRoadStage.h"

namespace {
// Peak memory (VmHWM) of this process's kestrin child, in MiB; 0 when none runs.
double kestrinPeakMiB() {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) != std::filesystem::path(KESTRIN_PATH)) continue;
        std::ifstream status(entry.path() / "status");
        long parent = 0, peakKiB = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("PPid:", 0) == 0) parent = std::atol(line.c_str() + 5);
            if (line.rfind("VmHWM:", 0) == 0) peakKiB = std::atol(line.c_str() + 6);
        }
        if (parent == getpid()) return static_cast<double>(peakKiB) / 1024.0;
    }
    return 0;
}

struct Stage : ConnectRoadStage {
    std::shared_ptr<OpenVPNManager> manager;

    Stage() : ConnectRoadStage("corvel-vpnmanager-bench", KESTRIN_PATH) {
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

    // Returns the largest peak memory of a kestrin child seen with the tunnel up.
    double connectAndStop(benchmark::State& state, const std::string& location, const std::string& bundle) {
        UserDefaultsHelper::shared().setServerId(location);
        double kestrinMiB = 0;
        for (auto _ : state) {
            manager->requestConfig(0);
            if (!scheduler->waitUntil([&] { return allStatuses(NEVPNStatus::connected, bundle); }, 20)) {
                state.SkipWithError("no connection");
                break;
            }
            state.PauseTiming();
            kestrinMiB = std::max(kestrinMiB, kestrinPeakMiB());
            manager->disconnect();
            scheduler->waitUntil([&] { return allStatuses(NEVPNStatus::disconnected); }, 20);
            StandardOutput::beginCapture();
            state.ResumeTiming();
        }
        return kestrinMiB;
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
