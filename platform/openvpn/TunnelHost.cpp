#include "openvpn/TunnelHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include "foundation/DispatchQueue.h"
#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "foundation/UserDefaults.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NEPrivileges.h"
#include "networkextension/NEProviderChannel.h"
#include "openvpn/DebugLogFile.h"
#include "openvpn/Keychain.h"
#include "openvpn/ManagementLine.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/PushedNameServers.h"
#include "openvpn/ResolvedLink.h"

namespace OpenVPN {
namespace {
using SteadyTime = std::chrono::steady_clock;

// How long openvpn may take to leave once asked, before it is killed. Real
// time: it bounds a wait on a real process.
constexpr auto exitGrace = std::chrono::seconds(5);
constexpr const char* filePrefix = "ovpn-";

NEVPNError providerError(std::string text) { return NEVPNError{NEVPNError::Code::providerFailed, std::move(text)}; }

std::string randomSuffix() {
    std::random_device random;
    std::string text;
    for (int i = 0; i < 6; ++i) text += "0123456789abcdef"[random() % 16];
    return text;
}

bool writeNewPrivateFile(const std::filesystem::path& file, const std::string& text) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        ok = wrote > 0 || (wrote < 0 && errno == EINTR);
        if (wrote > 0) done += static_cast<size_t>(wrote);
    }
    return ::close(fd) == 0 && ok;
}

int listenOn(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path)) return -1;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::chmod(text.c_str(), 0600) != 0 ||
        ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool isAddress(const std::string& text) {
    unsigned char bytes[16];
    return ::inet_pton(AF_INET, text.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, text.c_str(), bytes) == 1;
}

// openvpn as a child that dies with the calling thread, its output on logFd,
// nothing else of ours open, a bare environment and default signals.
pid_t spawnOpenVPN(std::string program, std::vector<std::string> arguments, int logFd) {
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string locale = "LC_ALL=C";
    char* envp[] = {path.data(), locale.data(), nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int output = logFd >= 0 ? logFd : devNull;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the app is already gone
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction defaults {};
        defaults.sa_handler = SIG_DFL;
        for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
        ::dup2(devNull, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        ::syscall(SYS_close_range, 3, ~0U, 0);
        NEPrivileges::passNetworkAdministrationOn();
        ::execve(program.c_str(), argv.data(), envp);
        ::_exit(127);
    }
    if (devNull >= 0) ::close(devNull);
    return pid;
}
}  // namespace

// What one start needs on the host's thread.
struct TunnelHost::Launch {
    std::string configuration;
    std::filesystem::path folder;
    std::string appGroup;
    std::string user;
    std::optional<Data> passwordReference;
    bool includesAllNetworks = false;
    std::vector<std::string> numericRemotes;
    std::optional<std::string> logName;  // none: no debug log
};

// The thread, which goes first, finds the stop asked for.
TunnelHost::~TunnelHost() { stopRequested_ = true; }

std::optional<NEVPNError> TunnelHost::preflight(const NETunnelProviderProtocol& protocol) {
    std::string problem;
    if (!NEPrivileges::canAdministerNetwork())
        problem = NEPrivileges::missingNetworkAdministration();
    else if (Subprocess::systemProgram("openvpn").empty())
        problem = "The OpenVPN tunnel needs Debian's openvpn (2.6), which is not installed.";
    else
        return std::nullopt;
    // Said where the tunnel's log is read too, not only in the error.
    auto configuration = ProviderConfiguration::fromProviderConfiguration(protocol.providerConfiguration);
    if (configuration && configuration->shouldDebug && !configuration->appGroup.empty())
        DebugLogFile(Paths::appGroup(configuration->appGroup) / configuration->debugLogFileName()).write(problem);
    return NEVPNError{NEVPNError::Code::connectionFailed, problem};
}

void TunnelHost::start(const NETunnelProviderProtocol& protocol, const PropertyDictionary&, Events events) {
    auto configuration = ProviderConfiguration::fromProviderConfiguration(protocol.providerConfiguration);
    if (!configuration || configuration->appGroup.empty()) {
        events.stopped(providerError("The OpenVPN configuration could not be parsed."));
        return;
    }
    auto launch = std::make_shared<Launch>();
    launch->configuration = configuration->configuration.text();
    launch->appGroup = configuration->appGroup;
    launch->folder = Paths::appGroup(configuration->appGroup);
    launch->user = protocol.username.value_or(configuration->username.value_or(""));
    launch->passwordReference = protocol.passwordReference;
    launch->includesAllNetworks = protocol.includeAllNetworks;
    for (const auto& remote : configuration->configuration.remotes())
        if (isAddress(remote.host)) launch->numericRemotes.push_back(remote.host);
    if (configuration->shouldDebug) launch->logName = configuration->debugLogFileName();

    thread_.start([this, launch, events = std::move(events)] { run(launch, events); });
    std::weak_ptr<TunnelHost> weak = shared_from_this();
    DispatchQueue::global().asyncAfter(callBackTimeout, [weak] {
        if (auto self = weak.lock()) {
            self->timedOut_ = true;
            self->thread_.wake();
        }
    });
}

void TunnelHost::stop() {
    stopRequested_ = true;
    thread_.wake();
}

void TunnelHost::removeLeftovers(const std::filesystem::path& folder) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto name = entry.path().filename().string();
        if (name.rfind(filePrefix, 0) != 0) continue;
        // ovpn-<app pid>-<random>.<conf|sock|pid>
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(filePrefix)));
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno == EPERM) continue;
        if (entry.path().extension() == ".pid") {
            std::ifstream in(entry.path());
            long child = 0;
            std::string started;
            // Only the openvpn that run started, still the same process.
            if (in >> child >> started && child > 0 && Subprocess::startTime(static_cast<pid_t>(child)) == started &&
                std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error) ==
                    std::filesystem::path(Subprocess::systemProgram("openvpn")))
                ::kill(static_cast<pid_t>(child), SIGKILL);
        }
        std::filesystem::remove(entry.path(), error);
    }
}

void TunnelHost::run(const std::shared_ptr<Launch>& launch, const Events& events) {
    std::unique_ptr<DebugLogFile> log;
    if (launch->logName) {
        log = std::make_unique<DebugLogFile>(launch->folder / *launch->logName);
        // Where the app finds the log once the tunnel is up.
        UserDefaults(ProviderConfiguration::sharedDefaultsFile(launch->appGroup))
            .set(ProviderConfiguration::debugLogPathKey, *launch->logName);
    }
    auto note = [&log](const std::string& line) {
        if (log) log->write("Corvel: " + line);
    };
    removeLeftovers(launch->folder);

    // A kill switch still up from a tunnel that died lets this one reach its server.
    auto& killSwitch = KillSwitch::shared();
    if (launch->includesAllNetworks) {
        if (auto held = killSwitch.engaged()) {
            auto rules = *held;
            rules.serverAddresses.insert(rules.serverAddresses.end(), launch->numericRemotes.begin(),
                                         launch->numericRemotes.end());
            killSwitch.engage(rules);
        }
    }

    const auto stem = launch->folder / (filePrefix + std::to_string(::getpid()) + "-" + randomSuffix());
    const auto configurationFile = stem.string() + ".conf";
    const auto socketFile = stem.string() + ".sock";
    const auto pidFile = stem.string() + ".pid";
    auto removeFiles = [&] {
        std::error_code ignored;
        for (const auto& file : {configurationFile, socketFile, pidFile}) std::filesystem::remove(file, ignored);
    };
    auto fail = [&](const std::string& text) {
        note(text);
        removeFiles();
        events.stopped(providerError(text));
    };

    if (!writeNewPrivateFile(configurationFile, launch->configuration))
        return fail("The OpenVPN configuration could not be written into the app group's folder.");
    const int listener = listenOn(socketFile);
    if (listener < 0) return fail("The OpenVPN management socket could not be opened.");
    const std::string program = Subprocess::systemProgram("openvpn");
    const pid_t pid = spawnOpenVPN(program,
                                   {"--config", configurationFile, "--dev-type", "tun", "--dev", KillSwitch::interfaceName(),
                                    "--management", socketFile, "unix", "--management-client", "--management-hold",
                                    "--management-query-passwords", "--management-up-down", "--persist-remote-ip"},
                                   log ? log->descriptor() : -1);
    if (pid <= 0) {
        ::close(listener);
        return fail("openvpn could not be started.");
    }
    pid_ = pid;
    writeNewPrivateFile(pidFile, std::to_string(pid) + " " + Subprocess::startTime(pid) + "\n");
    const int exitNotice = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    std::unique_ptr<NEProviderChannel> management;
    PushedNameServers pushed;
    ResolvedLink names;
    std::optional<std::string> failure;
    bool connected = false;
    bool reconnecting = false;
    bool exitingReported = false;
    bool stopSent = false;
    bool exited = false;
    auto exitDeadline = SteadyTime::time_point::max();

    auto send = [&](const std::string& line) { return management && management->sendLine(line); };
    auto askToExit = [&] {
        if (stopSent) return;
        stopSent = true;
        if (!send("signal SIGTERM")) ::kill(pid, SIGTERM);
        exitDeadline = SteadyTime::now() + exitGrace;
    };
    auto handle = [&](const ManagementLine& line) {
        switch (line.kind) {
            case ManagementLine::Kind::hold: {
                // openvpn has read its configuration: the keys in it leave the disk.
                std::error_code ignored;
                std::filesystem::remove(configurationFile, ignored);
                send("state on");
                send("hold release");
                break;
            }
            case ManagementLine::Kind::passwordNeeded: {
                if (line.detail != "Auth") {
                    failure = "The OpenVPN configuration asks for a password (" + line.detail + ") this client does not have.";
                    askToExit();
                    break;
                }
                Keychain keychain(launch->appGroup);
                auto password = launch->passwordReference ? keychain.password(*launch->passwordReference) : std::nullopt;
                auto user = ManagementLine::quoted(launch->user);
                auto secret = password ? ManagementLine::quoted(*password) : std::nullopt;
                if (!user || !secret) {
                    failure = password ? "The user name or password cannot be handed to openvpn."
                                       : "The tunnel's password is not in the keychain.";
                    askToExit();
                    break;
                }
                if (line.needsUserName) send("username \"Auth\" " + *user);
                send("password \"Auth\" " + *secret);
                break;
            }
            case ManagementLine::Kind::passwordRejected:
                failure = "The VPN server refused the user name or password (AUTH_FAILED).";
                askToExit();
                break;
            case ManagementLine::Kind::fatal:
                failure = "openvpn stopped: " + line.detail;
                break;
            case ManagementLine::Kind::state:
                switch (line.phase()) {
                    case ManagementLine::Phase::connected:
                        if (launch->includesAllNetworks) {
                            KillSwitch::Rules rules{KillSwitch::interfaceName(), launch->numericRemotes};
                            if (isAddress(line.remoteAddress)) rules.serverAddresses.push_back(line.remoteAddress);
                            if (!killSwitch.engage(rules)) {
                                // Protected is promised only with the switch up.
                                failure = "The kill switch could not be put in place.";
                                askToExit();
                                break;
                            }
                        }
                        if (pushed.settings() && !pushed.settings()->servers.empty()) {
                            if (auto why = names.apply(KillSwitch::interfaceName(), *pushed.settings()))
                                note("Pushed name servers were not applied: " + *why + ". Names are looked up as before.");
                            else
                                note("The pushed name servers answer every name, through the tunnel (systemd-resolved).");
                        }
                        if (!connected) {
                            connected = true;
                            events.connected();
                        } else if (reconnecting) {
                            reconnecting = false;
                            if (events.reasserting) events.reasserting(false);
                        }
                        break;
                    case ManagementLine::Phase::reconnecting:
                        if (connected && !reconnecting) {
                            reconnecting = true;
                            if (events.reasserting) events.reasserting(true);
                        }
                        break;
                    case ManagementLine::Phase::exiting:
                        if (!exitingReported) {
                            exitingReported = true;
                            if (events.disconnecting) events.disconnecting();
                        }
                        break;
                    case ManagementLine::Phase::connecting:
                        break;
                }
                break;
            case ManagementLine::Kind::other:
                break;
        }
    };
    auto readManagement = [&] {
        const bool open = management->fill();
        while (auto text = management->nextLine()) {
            pushed.read(*text);
            handle(ManagementLine::parse(*text));
        }
        if (!open) management.reset();
    };

    while (!exited) {
        if (stopRequested_ || (timedOut_ && !connected)) {
            if (timedOut_ && !connected && !stopRequested_ && !failure) {
                failure = "The VPN server could not be reached in " + std::to_string(static_cast<int>(callBackTimeout)) +
                          " seconds.";
            }
            askToExit();
        }
        if (SteadyTime::now() >= exitDeadline) break;
        std::vector<pollfd> fds{{thread_.wakeDescriptor(), POLLIN, 0}};
        if (!management) fds.push_back({listener, POLLIN, 0});
        if (management) fds.push_back({management->fd(), POLLIN, 0});
        if (exitNotice >= 0) fds.push_back({exitNotice, POLLIN, 0});
        int wait = exitNotice >= 0 ? -1 : 100;
        if (exitDeadline != SteadyTime::time_point::max())
            wait = static_cast<int>(
                std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(exitDeadline - SteadyTime::now()).count()));
        ::poll(fds.data(), fds.size(), wait);
        for (const auto& fd : fds) {
            if (!(fd.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (fd.fd == thread_.wakeDescriptor()) {
                thread_.drain();
            } else if (fd.fd == listener && !management) {
                const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (connection >= 0) management = std::make_unique<NEProviderChannel>(connection);
            } else if (management && fd.fd == management->fd()) {
                readManagement();
            } else if (fd.fd == exitNotice) {
                exited = true;
            }
        }
        if (exitNotice < 0) {
            siginfo_t info{};
            exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        }
    }
    // What openvpn said last (EXITING, a fatal error) before it went.
    while (management) {
        pollfd fd{management->fd(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) break;
        readManagement();
    }
    const int status = NEHostThread::reap(pid, SteadyTime::now() + exitGrace);
    pid_ = -1;
    management.reset();
    ::close(listener);
    if (exitNotice >= 0) ::close(exitNotice);
    removeFiles();
    names.revert();

    // The kill switch outlives a tunnel that died while up; a stop lifts it.
    if (stopRequested_) {
        killSwitch.release();
    } else if (connected && launch->includesAllNetworks) {
        note("The tunnel ended while connected; the kill switch holds until it is back or the VPN is switched off.");
    }

    if (stopRequested_ && !(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
        events.stopped(std::nullopt);
        return;
    }
    if (!failure) {
        failure = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL && stopSent
                      ? "openvpn did not stop in time."
                      : "The OpenVPN tunnel ended unexpectedly.";
    }
    note(*failure);
    events.stopped(providerError(*failure));
}

}  // namespace OpenVPN
