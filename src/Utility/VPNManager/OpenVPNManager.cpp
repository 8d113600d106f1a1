/*
 * Starts tunnels from a configuration request. requestConfig asks the service through the request
 * engine, and handleConfigResult picks one of two routes: an OpenVPN start (parse, keychain,
 * install and connect) or a proxy-engine start (profile save, extension load or install, start).
 * Each step checks with StartTracker that its generation and start are still current, so late
 * callbacks of an overtaken start return silently. Proxy-engine starts pass one at a time through
 * a process-wide StartQueue. Package status notifications feed the vpnStatus relay and the
 * tracker, and background tasks share cfg_ and extensionProfile_ under mutex_.
 */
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
#include "openvpn/DebugLogFile.h"
#include "openvpn/VPNNotification.h"

namespace {
// Returns the string under key only when reply is an object holding a string there. Any other
// shape gives none, so a field of the wrong type counts as missing.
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
    // Keys by the resolved path, so two spellings of one file add a single output. When resolution
    // fails, the path is used as given.
    auto key = std::filesystem::weakly_canonical(file, error);
    if (error) key = file;
    std::lock_guard lock(mutex);
    if (files.count(key.string())) return;
    // The file is recorded only after the output was added, so a failed add is tried again on the
    // next connect.
    if (appLogger().addFileOutput(file)) files.insert(key.string());
}

// Keeps the new status and prints it.
void statusDidChange(const rx::BehaviorRelay<OpenVPN::VPNStatus>& status, const Notification& notification) {
    auto value = notification.userInfo.find(OpenVPN::VPNNotification::statusKey);
    const auto* next =
        value == notification.userInfo.end() ? nullptr : std::any_cast<OpenVPN::VPNStatus>(&value->second);
    // A notification without a status of this type leaves the relay unchanged, but its current
    // value is still printed.
    if (next) status.accept(*next);
    StandardOutput::print("VPNStatusDidChange: " + OpenVPN::VPNStatusName(status.value()));
}

void didFail(const Notification& notification) {
    auto value = notification.userInfo.find(OpenVPN::VPNNotification::errorKey);
    const auto* failure = value == notification.userInfo.end() ? nullptr : std::any_cast<NEVPNError>(&value->second);
    // An empty reason is printed when the notification carries no error of this type.
    StandardOutput::print("VPNStatusDidFail: " + (failure ? failure->localizedDescription : std::string()));
}

// One proxy-engine start at a time in the process, across controllers, from
// the profile save to the system taking the start: two overlapping starts
// would otherwise both install the extension's configuration.
StartQueue& proxyEngineStarts() {
    // The queue is allocated once and never destroyed, so tasks that run late in the process never
    // reach a destroyed queue.
    static auto& queue = *new StartQueue;
    return queue;
}

std::shared_ptr<NotificationCenter::Token> observe(const char* name,
                                                   std::function<void(const Notification&)> handler) {
    return NotificationCenter::defaultCenter().addObserver(name, std::move(handler));
}
}  // namespace

// The default engine passes the attempt on, with false for both of the request's other arguments.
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
    // didFail touches no member, so it needs no capture.
    observers_.push_back(observe(OpenVPN::VPNNotification::didFail, didFail));
    // The package's preparation runs in a background task, and the constructor does not wait for
    // it.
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

void OpenVPNManager::prepare() {
    auto vpn = vpn_;
    // The task holds its own share of the package manager, so it may finish after this controller
    // is gone.
    DispatchQueue::global().async([vpn] { vpn->prepare(); });
}

// MARK: - Starts and how they end

std::optional<OpenVPNManager::Start> OpenVPNManager::beginStart(Generation generation, StartTracker::Tunnel tunnel) {
    // The observer holds the controller weakly: a notification may still be
    // delivered on another thread while the controller goes.
    std::call_once(watchingStatuses_, [this] {
        // The watch is made on the first start rather than in the constructor, because
        // weak_from_this only yields an owner once a shared_ptr holds the object.
        statusWatch_ = observe(OpenVPN::VPNNotification::didChangeStatus,
                               [weak = weak_from_this()](const Notification& notification) {
                                   if (auto self = weak.lock()) self->statusChanged(notification);
                               });
    });
    return starts_.begin(generation, tunnel);
}

void OpenVPNManager::startAccepted(const Start& start, const std::shared_ptr<NEVPNConnection>& connection) {
    // The tracker decides from the start and from the configuration identifier of the connection
    // the system took.
    switch (starts_.accepted(start, connection->configurationIdentifier())) {
        case StartTracker::Acceptance::ignore:
            return;
        case StartTracker::Acceptance::stopTunnel:
            // A disconnect came while the system was taking the start: stop it again.
            vpn_->disconnect();
            return;
        case StartTracker::Acceptance::watch:
            // A tunnel that already runs announces nothing more.
            if (connection->status() == NEVPNStatus::connected)
                starts_.statusChanged(connection->configurationIdentifier(), OpenVPN::VPNStatus::connected);
            return;
    }
}

void OpenVPNManager::statusChanged(const Notification& notification) {
    const auto* connection = std::any_cast<std::shared_ptr<NEVPNConnection>>(&notification.object);
    auto value = notification.userInfo.find(OpenVPN::VPNNotification::statusKey);
    const auto* status =
        value == notification.userInfo.end() ? nullptr : std::any_cast<OpenVPN::VPNStatus>(&value->second);
    // A notification missing its connection object, or a status of this type, is ignored.
    if (!connection || !*connection || !status) return;
    const auto outcome = starts_.statusChanged((*connection)->configurationIdentifier(), *status);
    // Only the tracker's verdict ends a start here. A failure reports on failConnected; a
    // connected OpenVPN start records its log file; a connected proxy-engine start needs nothing
    // more.
    if (outcome.ending == StartTracker::Ending::failed) {
        failConnected.onNext(true);
        StandardOutput::print("vpn profile error");
    } else if (outcome.ending == StartTracker::Ending::connected && outcome.tunnel == StartTracker::Tunnel::openVPN) {
        didConnectOpenVPN();
    }
}

void OpenVPNManager::failStart(const Start& start) {
    // When the tracker no longer reports on this start, nothing is emitted or printed.
    if (!starts_.failed(start)) return;
    failConnected.onNext(true);
    StandardOutput::print("vpn profile error");
}

// MARK: - Configuration request

void OpenVPNManager::requestConfig(std::int64_t attempt) {
    // Moving the ticket on stops any reconnect still waiting out its delay, because its task
    // compares the ticket.
    ++reconnectTicket_;
    requestConfig(attempt, starts_.generation());
}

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
    // The subscription is kept in the bag so that disconnect can cancel it.
    subscription.disposed(disposeBag);
    // A disconnect that raced with this call has already emptied the bag.
    if (!starts_.isCurrent(generation)) subscription.dispose();
}

void OpenVPNManager::handleConfigResult(const ApiResult& result, Generation generation) {
    // A reply for a generation that is no longer current is dropped, retries included, so a
    // disconnect also ends a retry chain.
    if (!starts_.isCurrent(generation)) return;
    if (const auto* failure = result.asFailure()) {
        failConnected.onNext(true);
        error.onNext(failure->error.text());
        return;
    }
    if (const auto* retry = result.asRetry()) {
        // The retry asks again with the engine's attempt number under the same generation, without
        // moving the reconnect ticket.
        requestConfig(retry->attempt, generation);
        return;
    }
    const auto& reply = result.asSuccess()->payload;
    const auto protocol = text(reply, "protocol");
    const auto config = text(reply, "config");
    const auto password = text(reply, "auth_token").value_or("");
    const auto user = text(reply, "auth_user").value_or("");
    // Comparing a missing protocol with "ovpn" is false. A reply holding only {"config": "..."}
    // therefore goes to the proxy engine.
    if (protocol == "ovpn") {
        connectOpenVPN(config.value_or(""), password, user, generation);
    } else if (config) {
        auto self = shared_from_this();
        // The profile save runs in a background task, and the controller is held strongly until it
        // runs.
        DispatchQueue::global().async([self, config = *config, generation] { self->saveProxyProfile(config, generation); });
    } else {
        // Nothing usable: the OpenVPN start refuses the empty text and reports the failure.
        connectOpenVPN("", password, user, generation);
    }
}

// MARK: - Stop

void OpenVPNManager::disconnect() {
    AnalyticsClient::shared().logEvent("main.vpn.btn.disable");
    // The tracker is told before the bag is emptied. requestConfig's check after subscribing then
    // catches a request that raced with this call.
    starts_.disconnect();
    disposeBag.disposeAll();
    auto vpn = vpn_;
    // The package's disconnect runs in a background task that holds its own share of it.
    DispatchQueue::global().async([vpn] { vpn->disconnect(); });
}

void OpenVPNManager::reconnect(double delay) {
    disconnect();
    const auto generation = starts_.generation();
    // Taking a fresh ticket after the disconnect leaves this reconnect as the only one whose task
    // may still send.
    const auto ticket = ++reconnectTicket_;
    std::weak_ptr<OpenVPNManager> weak = weak_from_this();
    DispatchQueue::main().asyncAfter(delay, [weak, generation, ticket] {
        auto self = weak.lock();
        // For example, reconnect(2) takes ticket 5. If requestConfig runs within those 2 seconds,
        // the ticket becomes 6 and this task returns without asking.
        if (!self || self->reconnectTicket_ != ticket || !self->starts_.isCurrent(generation)) return;
        self->requestConfig(0, generation);
    });
}

// MARK: - OpenVPN

void OpenVPNManager::connectOpenVPN(const std::string& config, const std::string& password, const std::string& user) {
    // The public form starts under the current generation.
    connectOpenVPN(config, password, user, starts_.generation());
}

void OpenVPNManager::connectOpenVPN(const std::string& config, const std::string& password, const std::string& user,
                                    Generation generation) {
    auto start = beginStart(generation, StartTracker::Tunnel::openVPN);
    // For a stale generation nothing is logged, parsed or reported.
    if (!start) return;
    AnalyticsClient::shared().logEvent("main.vpn.btn.enable");
    // The parser takes only what a mobile client honours (no scripts, plugins or files of the text's choosing).
    auto parsed = OpenVPN::ConfigurationParser::parsed(config);
    if (!parsed) {
        // A refused text, including the empty one handleConfigResult passes, ends the start as
        // failed.
        failStart(*start);
        return;
    }
    OpenVPN::ProviderConfiguration configuration(configurationTitle, appGroup, std::move(*parsed.configuration));
    configuration.shouldDebug = true;
    // The debug log location is given as a file URL of the fixed file name in the documents
    // folder.
    configuration.debugLogPath = logFileURL(Paths::documents() / debugLogFileName);
    configuration.masksPrivateData = false;
    configuration.username = user;
    {
        std::lock_guard lock(mutex_);
        // The configuration is stored before the task below runs, because connect reads it back
        // through cfg().
        cfg_ = configuration;
    }
    auto stored = keychain_->set(password, user, OpenVPN::VPNManager::tunnelBundleIdentifier);
    if (const auto* failure = std::get_if<OpenVPN::KeychainError>(&stored)) {
        StandardOutput::print("Keychain failure: " + failure->localizedDescription);
        // The failed state alone does not say why: the tunnel's log, which a ticket attaches, does.
        OpenVPN::DebugLogFile(Paths::appGroup(appGroup) / configuration.debugLogFileName())
            .write("The tunnel cannot start without its password: " + failure->localizedDescription + ".");
        // Without the password the tunnel cannot start; the control must not stay connecting.
        if (starts_.failed(*start)) failConnected.onNext(true);
        return;
    }
    auto self = shared_from_this();
    // The task carries the keychain reference the store returned and the start, and the install
    // runs off the caller's thread.
    DispatchQueue::global().async([self, reference = std::get<Data>(stored), start = *start] {
        OpenVPN::ConnectionOptions extra;
        extra.passwordReference = reference;
        extra.disconnectsOnSleep = false;
        // The kill-switch setting is read when the task runs, not when the start began.
        extra.killSwitch = UserDefaultsHelper::shared().killSwitchEnabled();
        self->connect(extra, start);
    });
}

void OpenVPNManager::connect(const OpenVPN::ConnectionOptions& extra) {
    // The public form begins its own OpenVPN start and installs whatever configuration the latest
    // connectOpenVPN stored.
    auto start = beginStart(starts_.generation(), StartTracker::Tunnel::openVPN);
    if (start) connect(extra, *start);
}

void OpenVPNManager::connect(const OpenVPN::ConnectionOptions& extra, const Start& start) {
    auto configuration = cfg();
    // With no stored configuration or a stale start, nothing is installed.
    if (!configuration || !starts_.isCurrent(start)) return;
    auto self = shared_from_this();
    vpn_->installAndConnect(OpenVPN::VPNManager::tunnelBundleIdentifier, *configuration, extra, restartDelay,
                            [self, start](std::shared_ptr<NETunnelProviderManager> installed,
                                          std::optional<NEVPNError> failure) {
                                // Either a reported failure or a missing manager fails the start.
                                if (failure || !installed) {
                                    self->failStart(start);
                                    return;
                                }
                                self->startAccepted(start, installed->connection());
                            });
}

// The tunnel records where it logs before it reports connected, so the log is
// looked up once the connection is up.
void OpenVPNManager::didConnectOpenVPN() {
    auto configuration = cfg();
    if (!configuration) return;
    // Only a location inside the app group's container is taken from the shared settings.
    auto file = configuration->urlForDebugLog();
    if (!file) return;
    auto& settings = UserDefaultsHelper::shared();
    // The location is stored as a URL and read back through the same parse that logFileText and
    // emptyLogFile use. The output is therefore added on the very file they act on.
    settings.setLogsURL(logFileURL(*file));
    auto path = logFilePath(settings.logsURL());
    if (!path) return;
    // Repeated connects to the same file add only one output.
    addLogOutputOnce(*path);
    appLogger().log(LogLevel::info, "CONNECTED", LogSource{"OpenVPNManager", "connect(extra:)", 324});
}

// MARK: - Proxy engine

void OpenVPNManager::saveProxyProfile(const std::string& config) { saveProxyProfile(config, starts_.generation()); }

void OpenVPNManager::saveProxyProfile(const std::string& config, Generation generation) {
    auto self = shared_from_this();
    // The start waits its turn behind any other proxy-engine start in the process. The turn is
    // passed on and held by the start's callbacks.
    proxyEngineStarts().enqueue([self, config, generation](const Turn& turn) {
        auto start = self->beginStart(generation, StartTracker::Tunnel::proxyEngine);
        if (!start) return;
        // A failed save fails the start, and the turn is released when this closure ends.
        if (!ProxyProfileStore::save(config)) {
            self->failStart(*start);
            return;
        }
        self->startProxyTunnel(config, *start, turn);
    });
}

void OpenVPNManager::startProxyTunnel(const std::string& config) {
    auto self = shared_from_this();
    proxyEngineStarts().enqueue([self, config](const Turn& turn) {
        // The start runs under the generation current when its turn comes, not the one current
        // when it was queued.
        auto start = self->beginStart(self->starts_.generation(), StartTracker::Tunnel::proxyEngine);
        if (start) self->startProxyTunnel(config, *start, turn);
    });
}

void OpenVPNManager::startProxyTunnel(const std::string& config, const Start& start, const Turn& turn) {
    // Without a server address in the text, the start fails before any profile is loaded.
    auto server = ProxyProfileStore::serverAddress(config);
    if (!server) {
        failStart(start);
        return;
    }
    if (!starts_.isCurrent(start)) return;
    auto self = shared_from_this();
    ExtensionProfile::load([self, server = *server, start, turn](std::shared_ptr<ExtensionProfile> profile,
                                                                  std::optional<BrindleError> loadError) {
        // An existing profile is started directly. Otherwise the profile is installed and then
        // loaded a second time.
        if (profile && !loadError) {
            self->startExtensionProfile(profile, server, start, turn);
            return;
        }
        // The start is checked again before installing, because the load may have lasted long
        // enough for a disconnect to arrive.
        if (!self->starts_.isCurrent(start)) return;
        ExtensionProfile::install(server, [self, server, start, turn](std::optional<BrindleError> installError) {
            if (installError) {
                self->failStart(start);
                return;
            }
            ExtensionProfile::load([self, server, start, turn](std::shared_ptr<ExtensionProfile> installed,
                                                               std::optional<BrindleError> secondError) {
                if (!installed || secondError) {
                    self->failStart(start);
                    return;
                }
                self->startExtensionProfile(installed, server, start, turn);
            });
        });
    });
}

void OpenVPNManager::startExtensionProfile(const std::shared_ptr<ExtensionProfile>& profile, const std::string& server,
                                           const Start& start, const Turn& turn) {
    if (!starts_.isCurrent(start)) return;
    auto self = shared_from_this();
    // The completion keeps the turn, so the next queued proxy-engine start waits until the system
    // has answered this one.
    auto started = [self, start, profile, turn](std::optional<BrindleError> failure) {
        if (failure) {
            self->failStart(start);
            return;
        }
        self->startAccepted(start, profile->manager()->connection());
    };
    auto kept = extensionProfile();
    // A kept profile whose query succeeds is started at once. Otherwise the new profile is set up
    // and kept first.
    if (kept && kept->query()) {
        profile->start(server, started);
        return;
    }
    profile->setUp();
    {
        std::lock_guard lock(mutex_);
        extensionProfile_ = profile;
    }
    // The start runs in a later task with whatever profile is kept by then, which may be one a
    // newer start stored.
    DispatchQueue::global().async([self, server, start, started] {
        auto current = self->extensionProfile();
        if (!current || !self->starts_.isCurrent(start)) return;
        current->start(server, started);
    });
}
