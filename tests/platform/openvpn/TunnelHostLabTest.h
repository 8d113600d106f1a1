// The OpenVPN tunnel host against a real OpenVPN server in the lab, for the
// host's tests: openvpn runs in the client namespace (the host is started
// from a thread inside it), the server in the server namespace. Needs root.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Paths.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "netns/NamespaceScope.h"
#include "netns/OpenVPNLab.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NETunnelProviderHost.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/Keychain.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/TunnelHost.h"
#include "openvpn/VPNManager.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

// What the host reported, from its own thread.
class TunnelHostRecorder {
public:
    // Four callbacks, in the order Events takes them: connected, stopped with an optional error
    // (which also sets ended), reasserting with its value, disconnecting; each changes its field
    // through record.
    NETunnelProviderHost::Events events() {
        return {[this] { record([&] { ++connected; }); },
                [this](std::optional<NEVPNError> error) { record([&] { stopped = error; ended = true; }); },
                [this](bool value) { record([&] { reasserting.push_back(value); }); },
                [this] { record([&] { ++disconnecting; }); }};
    }
    // Waits (real time) for what a real process does.
    bool waitFor(const std::function<bool()>& condition, double seconds = 20) {
        // The condition is checked under the lock each time the recorder is notified; the result
        // is its last value, false if it still fails after seconds.
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::duration<double>(seconds), condition);
    }
    // Exposed so a test can read reasserting while the host's thread may still append to it.
    std::mutex& mutex() { return mutex_; }

    int connected = 0;
    int disconnecting = 0;
    std::vector<bool> reasserting;
    bool ended = false;
    std::optional<NEVPNError> stopped;

private:
    // Applies the change under the lock, then wakes every waitFor so it rechecks its condition.
    void record(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
};

class TunnelHostLabTest : public CorvelTest {
protected:
    // The app group's folder, where the host's files and debug log are expected.
    static constexpr const char* group = "group.com.zuraruvov.team";
    static constexpr const char* user = "guest-4711";
    static constexpr const char* logName = "logsCorvelPellik.txt";

    // The in-memory keychain is installed before protocol() stores the password in it; a lab that
    // cannot be made fails the test with its reason.
    void SetUp() override {
        Keychain::install(std::make_shared<InMemoryKeychain>());
        std::string why;
        lab = OpenVPNLab::make(env.root() / "lab", TUNNEL_LAB_PATH, &why);
        ASSERT_TRUE(lab) << why;
        password = OpenVPNServerProfile::password(lab->profile().credentialSecret, user);
    }
    void TearDown() override {
        // Waiting for ended (at most 20 s, result ignored) lets the host's thread report its end
        // before the host is released and the kill switch dropped.
        if (host) host->stop();
        if (host) recorder.waitFor([&] { return recorder.ended; });
        host.reset();
        KillSwitch::shared().release();
        Keychain::install(nullptr);
    }

    NETunnelProviderProtocol protocol(bool killSwitch, std::string configuration = {}) {
        // An empty configuration stands for the lab's own client configuration.
        if (configuration.empty()) configuration = lab->profile().clientConfiguration();
        auto parsed = OpenVPN::ConfigurationParser::parsed(configuration);
        EXPECT_TRUE(parsed) << parsed.error->localizedDescription;
        OpenVPN::ProviderConfiguration provider("Corvel-VPN", group, *parsed.configuration);
        provider.shouldDebug = true;
        provider.debugLogPath = "file://" + (Paths::documents() / logName).string();
        provider.username = user;
        NETunnelProviderProtocol result;
        result.providerBundleIdentifier = OpenVPN::VPNManager::tunnelBundleIdentifier;
        result.username = user;
        result.passwordReference =
            std::get<Data>(OpenVPN::Keychain(group).set(password, user, OpenVPN::VPNManager::tunnelBundleIdentifier));
        result.providerConfiguration = provider.providerConfiguration();
        result.includeAllNetworks = killSwitch;
        return result;
    }

    // Starts a host as the system does, from a thread in the client namespace.
    void start(bool killSwitch = false, const std::string& configuration = {}) {
        // Reset so connects() and ends() wait for this start rather than an earlier one; stopped
        // is left as it was.
        recorder.connected = 0;
        recorder.ended = false;
        host = std::make_shared<OpenVPN::TunnelHost>();
        // The protocol is built before entering the client namespace; only host->start runs while
        // inside is alive.
        const auto prepared = protocol(killSwitch, configuration);
        NamespaceScope inside(lab->client());
        ASSERT_TRUE(inside.entered());
        host->start(prepared, {}, recorder.events());
    }
    // Returns at once on an early end, false, rather than waiting out the 20 s for a connect.
    bool connects() { return recorder.waitFor([&] { return recorder.connected > 0 || recorder.ended; }) && recorder.connected > 0; }
    bool ends() { return recorder.waitFor([&] { return recorder.ended; }); }
    // Read from the app group's folder, not from the documents path the configuration names.
    std::string log() { return readText(Paths::appGroup() / logName); }

    std::unique_ptr<OpenVPNLab> lab;
    std::string password;
    TunnelHostRecorder recorder;
    std::shared_ptr<OpenVPN::TunnelHost> host;
};
