#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "API/ApiResult.h"
#include "Utility/VPNManager/StartQueue.h"
#include "Utility/VPNManager/StartTracker.h"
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
// VPN status says when a tunnel is up. It reports every failure: a start that
// ends without its tunnel ever being connected emits true on failConnected
// once, whether the start failed before the system took it or the tunnel's
// provider gave up afterwards (its configuration turned disconnected before
// connected). A start that a disconnect or a newer start overtook ends
// silently.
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
    // Stops every tunnel configuration of the app; a configuration request, a
    // reconnect waiting out its delay or a tunnel start still under way is cancelled.
    void disconnect();
    // Disconnects, then asks for the selected location's configuration delay
    // seconds later on the main loop, unless a disconnect or another request
    // came in between.
    void reconnect(double delay);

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
    using Generation = StartTracker::Generation;
    using Start = StartTracker::Start;
    // Held by a proxy-engine start until it ends.
    using Turn = StartQueue::TurnPtr;

    void prepare();
    void handleConfigResult(const ApiResult& result, Generation generation);
    void requestConfig(std::int64_t attempt, Generation generation);
    void connect(const OpenVPN::ConnectionOptions& extra, const Start& start);
    void connectOpenVPN(const std::string& config, const std::string& password, const std::string& user,
                        Generation generation);
    void saveProxyProfile(const std::string& config, Generation generation);
    void startProxyTunnel(const std::string& config, const Start& start, const Turn& turn);
    void startExtensionProfile(const std::shared_ptr<ExtensionProfile>& profile, const std::string& server,
                               const Start& start, const Turn& turn);
    void didConnectOpenVPN();
    // Begins a start of the generation (none when a disconnect came since).
    std::optional<Start> beginStart(Generation generation, StartTracker::Tunnel tunnel);
    // The system took the start for the configuration of this connection.
    void startAccepted(const Start& start, const std::shared_ptr<NEVPNConnection>& connection);
    // A failure of the start: true on failConnected and the console line, when still to be reported.
    void failStart(const Start& start);
    // A status change of one of the app's configurations, posted by the package.
    void statusChanged(const Notification& notification);

    RequestEngine engine_;
    std::shared_ptr<OpenVPN::VPNManager> vpn_;
    std::shared_ptr<OpenVPN::Keychain> keychain_;
    std::vector<std::shared_ptr<NotificationCenter::Token>> observers_;
    // Follows the statuses of the configurations the starts install; made by the first start.
    std::once_flag watchingStatuses_;
    std::shared_ptr<NotificationCenter::Token> statusWatch_;
    StartTracker starts_;
    // Which reconnect may still send its request; any request moves it on.
    std::atomic<std::uint64_t> reconnectTicket_{0};

    mutable std::mutex mutex_;
    std::optional<OpenVPN::ProviderConfiguration> cfg_;
    std::shared_ptr<ExtensionProfile> extensionProfile_;

    // Holds every configuration request; disconnect cancels them. Last, so
    // outstanding requests end before anything else goes.
    rx::DisposeBag disposeBag;
};
