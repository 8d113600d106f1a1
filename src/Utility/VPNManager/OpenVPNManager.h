#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/ApiResult.h"
#include "brindle/ExtensionProfile.h"
#include "foundation/NotificationCenter.h"
#include "openvpn/ConnectionOptions.h"
#include "openvpn/Keychain.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/VPNManager.h"
#include "openvpn/VPNStatus.h"
#include "rx/BehaviorRelay.h"
#include "rx/Disposable.h"
#include "rx/Observable.h"
#include "rx/PublishSubject.h"

class APIRequest;

// The connection controller: asks the service for the selected location's
// configuration and starts an OpenVPN tunnel or a proxy-engine tunnel from the
// reply; stops every tunnel of the app. It never reports success: the system's
// VPN status says when a tunnel is up.
//
// Always create it with std::make_shared (its tasks and reply handlers hold it
// through shared_from_this). Any thread may call it; its state is locked.
class OpenVPNManager : public std::enable_shared_from_this<OpenVPNManager> {
public:
    // Sends one API request with the attempt number. The default goes to the
    // service through APIRequest::request; tests script their own.
    using RequestEngine = std::function<rx::Observable<ApiResult>(const APIRequest& request, std::int64_t attempt)>;

    // App group shared with the tunnel extensions.
    static constexpr const char* appGroup = "group.com.zuraruvov.team";
    static constexpr const char* configurationTitle = "Corvel-VPN";
    static constexpr const char* debugLogFileName = "logsCorvelPellik.txt";
    // Seconds between stopping a running OpenVPN tunnel and starting the new one.
    static constexpr double restartDelay = 5.0;

    OpenVPNManager();
    explicit OpenVPNManager(RequestEngine engine);
    ~OpenVPNManager();
    OpenVPNManager(const OpenVPNManager&) = delete;
    OpenVPNManager& operator=(const OpenVPNManager&) = delete;

    // Fetches the selected location's configuration and starts the matching
    // tunnel. The main screen calls it with 0; retries come back with the
    // engine's next attempt number.
    void requestConfig(std::int64_t attempt);
    // Stops every tunnel configuration of the app; a configuration request or a
    // tunnel start still under way is cancelled.
    void disconnect();

    // The OpenVPN start: parses the configuration, stores the password in the
    // shared keychain group, then installs and connects in a task.
    void connectOpenVPN(const std::string& config, const std::string& password, const std::string& user);
    // Stores the proxy-engine configuration as the selected profile, then starts it.
    void saveProxyProfile(const std::string& config);
    void startProxyTunnel(const std::string& config);
    // Installs the latest OpenVPN configuration with the options and connects it.
    void connect(const OpenVPN::ConnectionOptions& extra);

    // Handlers of the OpenVPN package's notifications (the default centre calls them).
    void VPNStatusDidChange(const Notification& notification);
    void VPNDidFail(const Notification& notification);

    // Emits true when a connection attempt failed.
    rx::PublishSubject<bool> failConnected;
    // Emits the display text of a failed configuration request.
    rx::PublishSubject<std::string> error;
    // The status the package reported last.
    rx::BehaviorRelay<OpenVPN::VPNStatus> vpnStatus{OpenVPN::VPNStatus::disconnected};

    // The configuration of the latest OpenVPN start, if any.
    std::optional<OpenVPN::ProviderConfiguration> cfg() const;
    // The extension profile kept by the latest proxy-engine start, if any.
    std::shared_ptr<ExtensionProfile> extensionProfile() const;

private:
    using Generation = std::uint64_t;

    void prepare();
    void handleConfigResult(const ApiResult& result, Generation generation);
    void requestConfig(std::int64_t attempt, Generation generation);
    void connect(const OpenVPN::ConnectionOptions& extra, Generation generation);
    void connectOpenVPN(const std::string& config, const std::string& password, const std::string& user,
                        Generation generation);
    void saveProxyProfile(const std::string& config, Generation generation);
    void startProxyTunnel(const std::string& config, Generation generation);
    void startExtensionProfile(const std::shared_ptr<ExtensionProfile>& profile, const std::string& server,
                               Generation generation);
    void didConnectOpenVPN(const OpenVPN::ProviderConfiguration& configuration);
    // False when a disconnect came since the generation's request; else notes the start.
    bool beginStart(Generation generation);
    // Completion of a tunnel start of the generation.
    void startFinished(bool failed, Generation generation);
    // A failed start of the current attempt: true on failConnected and the console line.
    void failStart(Generation generation);
    bool isCurrent(Generation generation) const;
    Generation currentGeneration() const;

    RequestEngine engine_;
    std::shared_ptr<OpenVPN::VPNManager> vpn_;
    std::shared_ptr<OpenVPN::Keychain> keychain_;
    std::vector<std::shared_ptr<NotificationCenter::Token>> observers_;

    mutable std::mutex mutex_;
    std::optional<OpenVPN::ProviderConfiguration> cfg_;
    std::shared_ptr<ExtensionProfile> extensionProfile_;
    // Bumped by disconnect: work of an older generation is dropped.
    Generation generation_ = 0;
    // The generation of the latest tunnel start.
    std::optional<Generation> latestStart_;

    // Holds every configuration request; disconnect cancels them. Last, so
    // outstanding requests end before anything else goes.
    rx::DisposeBag disposeBag;
};
