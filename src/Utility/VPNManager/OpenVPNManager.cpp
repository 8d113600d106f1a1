#include "Utility/VPNManager/OpenVPNManager.h"

#include <set>

#include "API/APIRequest.h"
#include "API/Requests/GetSettings.h"
#include "API/Requests/GetSettingsNoAuth.h"
#include "App/TextHelpers.h"
#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/LoggerManager.h"
#include "Utility/VPNManager/ProxyProfileStore.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/StandardOutput.h"
#include "openvpn/ConfigurationParser.h"
#include "openvpn/VPNNotification.h"

namespace {
std::optional<std::string> text(const nlohmann::json& reply, const char* key) {
    if (!reply.is_object()) return std::nullopt;
    auto found = reply.find(key);
    if (found == reply.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// The logger writes every entry to every output, so each log file gets one.
void addLogOutputOnce(const std::filesystem::path& file) {
    static std::mutex mutex;
    static std::set<std::string> files;
    std::error_code error;
    auto key = std::filesystem::weakly_canonical(file, error);
    if (error) key = file;
    std::lock_guard lock(mutex);
    if (files.count(key.string())) return;
    if (appLogger().addFileOutput(file)) files.insert(key.string());
}

// Prints the status held before the change, then keeps the new one.
void statusDidChange(const rx::BehaviorRelay<OpenVPN::VPNStatus>& status, const Notification& notification) {
    auto value = notification.userInfo.find(OpenVPN::VPNNotification::statusKey);
    const auto* next =
        value == notification.userInfo.end() ? nullptr : std::any_cast<OpenVPN::VPNStatus>(&value->second);
    StandardOutput::print("VPNStatusDidChange: " + OpenVPN::VPNStatusName(status.value()));
    if (next) status.accept(*next);
}

void didFail(const Notification& notification) {
    auto value = notification.userInfo.find(OpenVPN::VPNNotification::errorKey);
    const auto* failure = value == notification.userInfo.end() ? nullptr : std::any_cast<NEVPNError>(&value->second);
    StandardOutput::print("VPNStatusDidFail: " + (failure ? failure->localizedDescription : std::string()));
}

std::shared_ptr<NotificationCenter::Token> observe(const char* name,
                                                   std::function<void(const Notification&)> handler) {
    return NotificationCenter::defaultCenter().addObserver(name, std::move(handler));
}
}  // namespace

OpenVPNManager::OpenVPNManager()
    : OpenVPNManager([](const APIRequest& request, std::int64_t attempt) { return request.request(attempt, false, false); }) {}

OpenVPNManager::OpenVPNManager(RequestEngine engine)
    : engine_(std::move(engine)),
      vpn_(std::make_shared<OpenVPN::VPNManager>()),
      keychain_(std::make_shared<OpenVPN::Keychain>(appGroup)) {
    // The observers reach only the status relay, which stays alive while a
    // notification is still being delivered on another thread as this object goes.
    observers_.push_back(observe(OpenVPN::VPNNotification::didChangeStatus,
                                 [status = vpnStatus](const Notification& notification) { statusDidChange(status, notification); }));
    observers_.push_back(observe(OpenVPN::VPNNotification::didFail, didFail));
    prepare();
}

OpenVPNManager::~OpenVPNManager() = default;

void OpenVPNManager::VPNStatusDidChange(const Notification& notification) { statusDidChange(vpnStatus, notification); }

void OpenVPNManager::VPNDidFail(const Notification& notification) { didFail(notification); }

std::optional<OpenVPN::ProviderConfiguration> OpenVPNManager::cfg() const {
    std::lock_guard lock(mutex_);
    return cfg_;
}

std::shared_ptr<ExtensionProfile> OpenVPNManager::extensionProfile() const {
    std::lock_guard lock(mutex_);
    return extensionProfile_;
}

OpenVPNManager::Generation OpenVPNManager::currentGeneration() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool OpenVPNManager::isCurrent(Generation generation) const { return currentGeneration() == generation; }

bool OpenVPNManager::beginStart(Generation generation) {
    std::lock_guard lock(mutex_);
    if (generation != generation_) return false;
    latestStart_ = generation;
    return true;
}

void OpenVPNManager::startFinished(bool failed, Generation generation) {
    if (failed) {
        failStart(generation);
        return;
    }
    bool overtaken = false;
    {
        std::lock_guard lock(mutex_);
        overtaken = generation != generation_ && latestStart_ == generation;
    }
    // A disconnect came while the system was starting the tunnel: stop it
    // again, unless a newer start has begun since.
    if (overtaken) vpn_->disconnect();
}

void OpenVPNManager::prepare() {
    auto vpn = vpn_;
    DispatchQueue::global().async([vpn] { vpn->prepare(); });
}

// MARK: - Configuration request

void OpenVPNManager::requestConfig(std::int64_t attempt) { requestConfig(attempt, currentGeneration()); }

void OpenVPNManager::requestConfig(std::int64_t attempt, Generation generation) {
    auto& settings = UserDefaultsHelper::shared();
    rx::Observable<ApiResult> reply = [&] {
        if (settings.isAuthorized()) {
            API::VPN::GetSettings request;
            request.serverId = settings.serverId();
            return engine_(request, attempt);
        }
        API::VPN::GetSettingsNoAuth request;
        request.serverId = settings.serverId();
        return engine_(request, attempt);
    }();
    std::weak_ptr<OpenVPNManager> weak = weak_from_this();
    auto subscription = reply.subscribe([weak, generation](const ApiResult& result) {
             if (auto self = weak.lock()) self->handleConfigResult(result, generation);
    });
    subscription.disposed(disposeBag);
    // A disconnect that raced with this call has already emptied the bag.
    if (!isCurrent(generation)) subscription.dispose();
}

void OpenVPNManager::handleConfigResult(const ApiResult& result, Generation generation) {
    if (!isCurrent(generation)) return;
    if (const auto* failure = result.asFailure()) {
        failConnected.onNext(true);
        error.onNext(failure->error.text());
        return;
    }
    if (const auto* retry = result.asRetry()) {
        requestConfig(retry->attempt, generation);
        return;
    }
    const auto& reply = result.asSuccess()->payload;
    const auto protocol = text(reply, "protocol");
    const auto config = text(reply, "config");
    const auto password = text(reply, "auth_token").value_or("");
    const auto user = text(reply, "auth_user").value_or("");
    if (protocol == "ovpn") {
        connectOpenVPN(config.value_or(""), password, user, generation);
    } else if (config) {
        auto self = shared_from_this();
        DispatchQueue::global().async([self, config = *config, generation] { self->saveProxyProfile(config, generation); });
    } else {
        // Nothing usable: the OpenVPN start refuses the empty text and reports the failure.
        connectOpenVPN("", password, user, generation);
    }
}

// MARK: - Stop

void OpenVPNManager::disconnect() {
    AnalyticsClient::shared().logEvent("main.vpn.btn.disable");
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    disposeBag.disposeAll();
    auto vpn = vpn_;
    DispatchQueue::global().async([vpn] { vpn->disconnect(); });
}

void OpenVPNManager::failStart(Generation generation) {
    if (!isCurrent(generation)) return;
    failConnected.onNext(true);
    StandardOutput::print("vpn profile error");
}

// MARK: - OpenVPN

void OpenVPNManager::connectOpenVPN(const std::string& config, const std::string& password, const std::string& user) {
    connectOpenVPN(config, password, user, currentGeneration());
}

void OpenVPNManager::connectOpenVPN(const std::string& config, const std::string& password, const std::string& user,
                                    Generation generation) {
    if (!beginStart(generation)) return;
    AnalyticsClient::shared().logEvent("main.vpn.btn.enable");
    // The parser refuses what a mobile client would not run (scripts, plugins, files of the text's choosing).
    auto parsed = OpenVPN::ConfigurationParser::parsed(config);
    if (!parsed) {
        failStart(generation);
        return;
    }
    OpenVPN::ProviderConfiguration configuration(configurationTitle, appGroup, std::move(*parsed.configuration));
    configuration.shouldDebug = true;
    configuration.debugLogPath = logFileURL(Paths::documents() / debugLogFileName);
    configuration.masksPrivateData = false;
    configuration.username = user;
    {
        std::lock_guard lock(mutex_);
        cfg_ = configuration;
    }
    auto stored = keychain_->set(password, user, OpenVPN::VPNManager::tunnelBundleIdentifier);
    if (const auto* failure = std::get_if<OpenVPN::KeychainError>(&stored)) {
        StandardOutput::print("Keychain failure: " + failure->localizedDescription);
        // Without the password the tunnel cannot start; the control must not stay connecting.
        if (isCurrent(generation)) failConnected.onNext(true);
        return;
    }
    auto self = shared_from_this();
    DispatchQueue::global().async([self, reference = std::get<Data>(stored), generation] {
        OpenVPN::ConnectionOptions extra;
        extra.passwordReference = reference;
        extra.disconnectsOnSleep = false;
        extra.killSwitch = UserDefaultsHelper::shared().killSwitchEnabled();
        self->connect(extra, generation);
    });
}

void OpenVPNManager::connect(const OpenVPN::ConnectionOptions& extra) { connect(extra, currentGeneration()); }

void OpenVPNManager::connect(const OpenVPN::ConnectionOptions& extra, Generation generation) {
    auto configuration = cfg();
    if (!configuration || !isCurrent(generation)) return;
    auto self = shared_from_this();
    vpn_->installAndConnect(OpenVPN::VPNManager::tunnelBundleIdentifier, *configuration, extra, restartDelay,
                            [self, configuration = *configuration, generation](std::optional<NEVPNError> failure) {
                                if (failure || !self->isCurrent(generation)) {
                                    self->startFinished(failure.has_value(), generation);
                                    return;
                                }
                                self->didConnectOpenVPN(configuration);
                            });
}

void OpenVPNManager::didConnectOpenVPN(const OpenVPN::ProviderConfiguration& configuration) {
    // Only a location inside the app group's container is taken from the shared settings.
    auto file = configuration.urlForDebugLog();
    if (!file) return;
    auto& settings = UserDefaultsHelper::shared();
    settings.setLogsURL(logFileURL(*file));
    auto path = logFilePath(settings.logsURL());
    if (!path) return;
    addLogOutputOnce(*path);
    appLogger().log(LogLevel::info, "CONNECTED", LogSource{"OpenVPNManager", "connect(extra:)", 324});
}

// MARK: - Proxy engine

void OpenVPNManager::saveProxyProfile(const std::string& config) { saveProxyProfile(config, currentGeneration()); }

void OpenVPNManager::saveProxyProfile(const std::string& config, Generation generation) {
    if (!beginStart(generation)) return;
    if (!ProxyProfileStore::save(config)) {
        failStart(generation);
        return;
    }
    startProxyTunnel(config, generation);
}

void OpenVPNManager::startProxyTunnel(const std::string& config) { startProxyTunnel(config, currentGeneration()); }

void OpenVPNManager::startProxyTunnel(const std::string& config, Generation generation) {
    auto server = ProxyProfileStore::serverAddress(config);
    if (!server) {
        failStart(generation);
        return;
    }
    if (!isCurrent(generation)) return;
    auto self = shared_from_this();
    ExtensionProfile::load([self, server = *server, generation](std::shared_ptr<ExtensionProfile> profile,
                                                                std::optional<BrindleError> loadError) {
        if (profile && !loadError) {
            self->startExtensionProfile(profile, server, generation);
            return;
        }
        if (!self->isCurrent(generation)) return;
        ExtensionProfile::install(server, [self, server, generation](std::optional<BrindleError> installError) {
            if (installError) {
                self->failStart(generation);
                return;
            }
            ExtensionProfile::load([self, server, generation](std::shared_ptr<ExtensionProfile> installed,
                                                              std::optional<BrindleError> secondError) {
                if (!installed || secondError) {
                    self->failStart(generation);
                    return;
                }
                self->startExtensionProfile(installed, server, generation);
            });
        });
    });
}

void OpenVPNManager::startExtensionProfile(const std::shared_ptr<ExtensionProfile>& profile, const std::string& server,
                                           Generation generation) {
    if (!isCurrent(generation)) return;
    auto self = shared_from_this();
    auto started = [self, generation](std::optional<BrindleError> failure) {
        self->startFinished(failure.has_value(), generation);
    };
    auto kept = extensionProfile();
    if (kept && kept->query()) {
        profile->start(server, started);
        return;
    }
    profile->setUp();
    {
        std::lock_guard lock(mutex_);
        extensionProfile_ = profile;
    }
    DispatchQueue::global().async([self, server, generation, started] {
        auto current = self->extensionProfile();
        if (!current || !self->isCurrent(generation)) return;
        current->start(server, started);
    });
}
