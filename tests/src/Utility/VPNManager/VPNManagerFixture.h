/*
 * Shared fixture for the controller tests. ScriptedEngine plays the request engine: each request
 * becomes a Call that records the method, location id and attempt, and each subscription stores
 * its observer so a test can answer later with reply or replyTo. VPNManagerTest builds an
 * OpenVPNManager on that engine in SetUp and records every failConnected and error emission. In
 * TearDown it disconnects and drains the clock. Its helpers load the system's tunnel
 * configurations through NETunnelProviderManager, running the clock so the load callback has
 * delivered before they read the result.
 */
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/APIRequest.h"
#include "API/Requests/GetSettings.h"
#include "API/Requests/GetSettingsNoAuth.h"
#include "Utility/VPNManager/OpenVPNManager.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/StandardOutput.h"
#include "networkextension/NETunnelProviderManager.h"
#include "openvpn/TunnelSimulation.h"
#include "platform/networkextension/FakeProviderHost.h"
#include "support/TestEnvironment.h"

// A request engine the test answers by hand: it records every call and keeps
// the observer until the test replies.
class ScriptedEngine {
public:
    struct Call {
        std::string method;
        std::string locationId;
        std::int64_t attempt = 0;
        rx::Observer<ApiResult> observer;
        // Shared with the disposable, so the flag stays readable after the subscription ends;
        // disposing sets it true.
        std::shared_ptr<bool> cancelled = std::make_shared<bool>(false);
    };

    OpenVPNManager::RequestEngine engine() {
        return [this](const APIRequest& request, std::int64_t attempt) {
            Call call;
            call.attempt = attempt;
            // Both request types carry method and serverId; any other request leaves method and
            // locationId empty.
            if (const auto* auth = dynamic_cast<const API::VPN::GetSettings*>(&request)) {
                call.method = auth->method;
                call.locationId = auth->serverId;
            } else if (const auto* noAuth = dynamic_cast<const API::VPN::GetSettingsNoAuth*>(&request)) {
                call.method = noAuth->method;
                call.locationId = noAuth->serverId;
            }
            // A Call is recorded only on subscribe, so a request that is built but never
            // subscribed leaves no trace.
            return rx::Observable<ApiResult>::create([this, call](rx::Observer<ApiResult> observer) mutable {
                call.observer = observer;
                calls.push_back(call);
                auto cancelled = call.cancelled;
                return rx::makeDisposable([cancelled] { *cancelled = true; });
            });
        };
    }

    // Delivers result to the latest call, as the engine does: one value, then done.
    void reply(const ApiResult& result) { replyTo(calls.size() - 1, result); }
    // Sends one value, then completion. at() throws for an index past the recorded calls, so
    // reply() with no calls wraps size() - 1 to the largest size_t and throws out_of_range.
    void replyTo(std::size_t call, const ApiResult& result) {
        auto observer = calls.at(call).observer;
        observer.onNext(result);
        observer.onCompleted();
    }
    void replySuccess(const nlohmann::json& payload) { reply(ApiResult::success(payload)); }

    // Index order is subscription order, which replyTo relies on.
    std::vector<Call> calls;
};

// A controller on the manual clock with a scripted engine; printed lines, the
// controller's two subjects and the system's VPN status changes recorded.
// Kestrin is a provider the test drives and the OpenVPN tunnel the simulated
// one, so no process is started here.
class VPNManagerTest : public CorvelTest {
protected:
    static constexpr const char* kestrinBundle = "qalm.zuraruvov.team.Kestrin";
    static constexpr const char* openVPNBundle = OpenVPN::VPNManager::tunnelBundleIdentifier;
    static constexpr const char* validOpenVPN = "client\ndev tun\nremote de1.example.net 443\n";

    void SetUp() override {
        // A 1 s connect delay, so status tests advance one second to see a tunnel reach connected.
        OpenVPN::TunnelSimulation::setConnectDelay(1.0);
        StandardOutput::beginCapture();
        manager = std::make_shared<OpenVPNManager>(script.engine());
        // Both subscriptions go into bag, which is declared last and so is disposed before the
        // vectors they append to.
        manager->failConnected.subscribe([this](bool value) { failures.push_back(value); }).disposed(bag);
        manager->error.subscribe([this](const std::string& text) { errors.push_back(text); }).disposed(bag);
        env.runUntilIdle();
    }
    void TearDown() override {
        // Disconnects and drains so no tunnel or queued work carries into the next test.
        manager->disconnect();
        env.runUntilIdle();
        StandardOutput::endCapture();
    }

    // Whole-line match against captured standard output, not a substring search.
    bool printed(const std::string& line) const {
        for (const auto& captured : StandardOutput::captured())
            if (captured == line) return true;
        return false;
    }
    static bool logged(const std::string& event) {
        return AnalyticsClient::shared().recorder().lastEvent(event).has_value();
    }
    // The app's tunnel configurations as the system holds them now.
    NETunnelProviderManager::Managers configurations() {
        NETunnelProviderManager::Managers result;
        // The load callback may deliver no list; result then stays empty.
        NETunnelProviderManager::loadAllFromPreferences([&](auto list, auto) { result = list.value_or(result); });
        env.runUntilIdle();
        return result;
    }
    std::shared_ptr<NETunnelProviderManager> configuration(const std::string& bundle) {
        for (const auto& candidate : configurations())
            if (candidate->protocolConfiguration() && candidate->protocolConfiguration()->providerBundleIdentifier == bundle)
                return candidate;
        return nullptr;
    }
    NEVPNStatus status(const std::string& bundle) {
        auto found = configuration(bundle);
        // invalid stands for there being no installed configuration for the bundle.
        return found ? found->connection()->status() : NEVPNStatus::invalid;
    }

    static nlohmann::json vlessConfig(const std::string& server = "203.0.113.7") {
        // The second outbound has no server, so the first one's address is the one picked; the
        // default serves tests that do not care which server.
        return {{"outbounds", nlohmann::json::array({{{"type", "vless"}, {"server", server}}, {{"type", "direct"}}})}};
    }

    OpenVPN::TunnelSimulation::Registration simulatedOpenVPN;
    FakeProviderRegistration kestrin{kestrinBundle};
    ScriptedEngine script;
    std::shared_ptr<OpenVPNManager> manager;
    std::vector<bool> failures;
    std::vector<std::string> errors;
    rx::DisposeBag bag;
};
