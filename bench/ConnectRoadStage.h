#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/ManualScheduler.h"
#include "foundation/Scheduler.h"
#include "foundation/StandardOutput.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "openvpn/TunnelSimulation.h"
#include "service/OpenVPNTestPKI.h"
#include "service/ServiceStandIn.h"
#include "support/ScratchFolder.h"

// What a connect-road benchmark stands on: a fresh data root in a scratch
// folder of the run's own, the service stand-in on 127.0.0.1 that the app is pointed
// at (its OpenVPN locations lead to a server that never runs), the manual
// clock, an in-memory keychain, tunnels that connect at once (the simulated
// OpenVPN tunnel).
// kestrin is the path of the extension's executable.
struct ConnectRoadStage {
    ScratchFolder scratch;
    const std::filesystem::path root = scratch.path();
    std::unique_ptr<ServiceStandIn> service;
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    OpenVPN::TunnelSimulation::Registration simulatedOpenVPN;

    ConnectRoadStage(const std::string& folder, const char* kestrin) : scratch(folder + "-") {
        setenv("CORVEL_HOME", (root / "home").c_str(), 1);
        setenv("CORVEL_KESTRIN", kestrin, 1);
        service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, root / "state", {}, {}});
        service->start();
        if (auto openVPN = OpenVPNTestPKI::make("127.0.0.1", 1194)) service->catalog().setOpenVPNServer(openVPN->client);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        Scheduler::install(scheduler);
        Keychain::install(std::make_shared<InMemoryKeychain>());
        OpenVPN::TunnelSimulation::setConnectDelay(0);
        StandardOutput::beginCapture();
    }
};
