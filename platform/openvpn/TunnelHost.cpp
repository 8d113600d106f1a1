#include "openvpn/TunnelHost.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Paths.h"
#include "foundation/Scheduler.h"
#include "foundation/IPAddress.h"
#include "foundation/ProcessRecord.h"
#include "foundation/Subprocess.h"
#include "foundation/UserDefaults.h"
#include "networkextension/KillSwitch.h"
#include "networkextension/NEPrivileges.h"
#include "networkextension/NEProviderChannel.h"
#include "openvpn/DebugLogFile.h"
#include "openvpn/Keychain.h"
#include "openvpn/ManagementLine.h"
#include "openvpn/ManagementListener.h"
#include "openvpn/NameServerRedirect.h"
#include "openvpn/ProviderConfiguration.h"
#include "openvpn/PushedNameServers.h"
#include "openvpn/ResolvedLink.h"
#include "openvpn/RestartBackOff.h"
#include "openvpn/RouteLookup.h"
#include "openvpn/RunFiles.h"
#include "openvpn/ServerAddresses.h"

namespace OpenVPN {
namespace {
using SteadyTime = std::chrono::steady_clock;

// How long openvpn may take to leave once asked, before it is killed. Real
// time: it bounds a wait on a real process.
constexpr auto exitGrace = std::chrono::seconds(5);
// openvpn's highest log level here: from 5 on it logs every packet, at 7 the
// data channel's keys, into the log a ticket attaches.
constexpr int highestVerbosity = 4;

NEVPNError providerError(std::string text) { return NEVPNError{NEVPNError::Code::providerFailed, std::move(text)}; }

// In the folder walked from the data root: something planted at the name refuses the write.
bool writeNewPrivateFile(int folder, const std::string& name, const std::string& text) {
    auto fd = DataFile::open(folder, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
    return fd && DataFile::writeAll(fd.get(), text) && fd.reset();
}

// openvpn as a child that dies with the calling thread, its output on
// outputFd, the app group's folder as descriptor 3 and nothing else of ours
// open, a bare environment and default signals.
pid_t spawnOpenVPN(std::string program, std::vector<std::string> arguments, int outputFd, int folderFd) {
    std::vector<char*> argv{program.data()};
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::string path = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    std::string locale = "LC_ALL=C";
    char* envp[] = {path.data(), locale.data(), nullptr};
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const int output = outputFd >= 0 ? outputFd : devNull;
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);  // the app is already gone
        Subprocess::resetSignals();
        ::dup2(devNull, 0);
        ::dup2(output, 1);
        ::dup2(output, 2);
        if (folderFd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(folderFd, 3);
        ::syscall(SYS_close_range, 4, ~0U, 0);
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
    std::optional<int> verbosity;        // none: openvpn's default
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
    if (auto verbosity = configuration->configuration.verbosity()) launch->verbosity = std::min(*verbosity, highestVerbosity);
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

void TunnelHost::run(const std::shared_ptr<Launch>& launch, const Events& events) {
    std::unique_ptr<DebugLogFile> log;
    if (launch->logName) {
        log = std::make_unique<DebugLogFile>(launch->folder / *launch->logName);
        // openvpn echoes the user name it is handed (at verb 3); the ticket attaches this log.
        log->hide(launch->user);
        // Where the app finds the log once the tunnel is up.
        UserDefaults(ProviderConfiguration::sharedDefaultsFile(launch->appGroup))
            .set(ProviderConfiguration::debugLogPathKey, *launch->logName);
    }
    auto note = [&log](const std::string& line) {
        if (log) log->write("Corvel: " + line);
    };
    RunFiles::removeLeftovers(launch->folder);

    // The app group's folder, reached through the data root's walk, is where everything below goes.
    const auto folder = DataFile::openFolder(launch->folder, true);
    const RunFiles files;
    const std::string configurationFile = files.configuration();
    const std::string socketFile = files.socket();
    const std::string pidFile = files.pid();
    auto removeFiles = [&] {
        if (!folder) return;
        for (const auto& file : {configurationFile, socketFile, pidFile}) DataFile::remove(folder.get(), file);
    };
    auto fail = [&](const std::string& text) {
        note(text);
        removeFiles();
        events.stopped(providerError(text));
    };

    // The names openvpn would look up to reach its server are looked up now,
    // before any names table: once one holds, openvpn's own query would go
    // into a tunnel that is down, so it is handed the addresses.
    auto addresses = ServerAddresses::resolve(launch->configuration, ServerAddresses::systemLookup);
    for (const auto& line : addresses.notes) note(line);
    if (addresses.failure) return fail(*addresses.failure);
    const auto& servers = addresses.servers;

    // A kill switch still up from a tunnel that died lets this one reach its server.
    auto& killSwitch = KillSwitch::shared();
    if (launch->includesAllNetworks) {
        if (auto held = killSwitch.engaged()) {
            auto rules = *held;
            for (const auto& server : servers) ServerAddresses::addOnce(rules.serverAddresses, server);
            killSwitch.engage(rules);
        }
    }

    if (!folder || !writeNewPrivateFile(folder.get(), configurationFile, addresses.configuration))
        return fail("The OpenVPN configuration could not be written into the app group's folder.");
    ManagementListener listener(folder.get(), socketFile);
    if (!listener.isListening()) return fail("The OpenVPN management socket could not be opened.");
    // openvpn writes into a pipe the host reads, so its lines reach the log
    // bounded and without the secrets they echo.
    FileDescriptor outputRead;
    FileDescriptor outputWrite;
    if (int output[2]; log && log->isOpen() && ::pipe2(output, O_CLOEXEC) == 0) {
        outputRead = FileDescriptor(output[0]);
        outputWrite = FileDescriptor(output[1]);
        ::fcntl(outputRead.get(), F_SETFL, O_NONBLOCK);
    }
    const std::string program = Subprocess::systemProgram("openvpn");
    // Given after the configuration, these take the place of what it says;
    // a log level the server pushes is ignored.
    std::vector<std::string> arguments{
        "--config", RunFiles::inherited(configurationFile), "--dev-type", "tun", "--dev", KillSwitch::interfaceName(),
        "--management", RunFiles::inherited(socketFile), "unix", "--management-client", "--management-hold",
        "--management-query-passwords", "--management-up-down", "--persist-remote-ip", "--pull-filter", "ignore", "verb"};
    if (launch->verbosity) arguments.insert(arguments.end(), {"--verb", std::to_string(*launch->verbosity)});
    const pid_t pid = spawnOpenVPN(program, std::move(arguments), outputWrite.get(), folder.get());
    outputWrite.reset();
    if (pid <= 0) return fail("openvpn could not be started.");
    pid_ = pid;
    writeNewPrivateFile(folder.get(), pidFile, ProcessRecord::text(pid));
    const int exitNotice = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));

    std::unique_ptr<NEProviderChannel> management;
    PushedNameServers pushed;
    NameServerRedirect redirect;
    ResolvedLink names;
    std::optional<std::string> failure;
    bool connected = false;
    bool reconnecting = false;
    bool exitingReported = false;
    bool stopSent = false;
    bool exited = false;
    auto exitDeadline = SteadyTime::time_point::max();
    // The first hold is the start, released at once; every later one is a
    // restart, released once the back-off has passed on the scheduler's clock.
    RestartBackOff backOff;
    bool started = false;
    bool holding = false;

    auto send = [&](const std::string& line) { return management && management->sendLine(line); };
    // The server's addresses: those of its remotes and the one openvpn reached, each once.
    auto vpnServers = [&](const std::string& reached) {
        auto addresses = servers;
        if (const auto address = IPAddress::parse(reached)) ServerAddresses::addOnce(addresses, address->text);
        return addresses;
    };
    // The pushed settings with only the name servers the tunnel routes: one
    // beside it would get the names in the clear. Each left out is said.
    auto throughTheTunnel = [&](PushedNameServers::Settings settings) {
        std::vector<std::string> routed;
        for (const auto& server : settings.servers) {
            const auto link = RouteLookup::linkFor(server);
            if (link == KillSwitch::interfaceName()) {
                routed.push_back(server);
                continue;
            }
            note(std::string("Pushed option left out: dhcp-option ") +
                 (server.find(':') == std::string::npos ? "DNS " : "DNS6 ") + server +
                 ": the tunnel does not route it (" + (link ? "it would leave by " + *link : "no route") + ").");
        }
        settings.servers = std::move(routed);
        return settings;
    };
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
                DataFile::remove(folder.get(), configurationFile);
                send("state on");
                if (!started) {
                    started = true;
                    send("hold release");
                    break;
                }
                const double wait = backOff.next(Scheduler::current().clock().monotonic());
                note("openvpn restarts in " + std::to_string(static_cast<int>(wait)) + " s.");
                holding = true;
                ++holds_;
                std::weak_ptr<TunnelHost> weak = weak_from_this();
                DispatchQueue::global().asyncAfter(wait, [weak, number = holds_] {
                    if (auto self = weak.lock()) {
                        self->restartDue_ = number;
                        self->thread_.wake();
                    }
                });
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
                if (log) log->hide(*password);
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
                        backOff.connected(Scheduler::current().clock().monotonic());
                        for (const auto& refusal : pushed.refusals()) note("Pushed option left out: " + refusal + ".");
                        if (pushed.settings() && !pushed.settings()->servers.empty()) {
                            const auto settings = throughTheTunnel(*pushed.settings());
                            if (auto why = redirect.install(KillSwitch::interfaceName(), settings.servers,
                                                            vpnServers(line.remoteAddress))) {
                                // Protected promises that no name leaves beside the tunnel.
                                failure = "The pushed name servers could not be put in place: " + *why + ".";
                                askToExit();
                                break;
                            }
                            if (settings.servers.empty()) {
                                note(
                                    "No pushed name server is routed through the tunnel: names do not resolve, rather "
                                    "than leave beside it.");
                                names.revert();
                            } else {
                                note("Every name query goes to the pushed name servers, through the tunnel.");
                                // Told as well where it accepts (root), so it asks them itself.
                                if (auto why = names.apply(KillSwitch::interfaceName(), settings))
                                    note("systemd-resolved was not told of the pushed name servers: " + *why + ".");
                            }
                        } else {
                            // Back from a reconnect to a server that pushes none: names go as before the tunnel.
                            redirect.remove();
                            names.revert();
                        }
                        if (launch->includesAllNetworks) {
                            if (!killSwitch.engage({KillSwitch::interfaceName(), vpnServers(line.remoteAddress)})) {
                                // Protected is promised only with the switch up.
                                failure = "The kill switch could not be put in place.";
                                askToExit();
                                break;
                            }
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
                        // The names table holds: openvpn looks no name up (it has
                        // addresses), and a query meanwhile goes into the tunnel,
                        // down as it is, or is refused.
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
    auto readOutput = [&] {
        char buffer[16384];
        // A bounded number of reads a round, so openvpn's output never starves its management.
        for (int round = 0; round < 16; ++round) {
            const ssize_t got = ::read(outputRead.get(), buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got > 0) {
                log->append(std::string_view(buffer, static_cast<size_t>(got)));
                continue;
            }
            if (got == 0) {
                outputRead.reset();
                log->flush();
            }
            return;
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
        if (holding && restartDue_ >= holds_ && !stopSent) {
            holding = false;
            send("hold release");
        }
        if (SteadyTime::now() >= exitDeadline) break;
        std::vector<pollfd> fds{{thread_.wakeDescriptor(), POLLIN, 0}};
        if (outputRead) fds.push_back({outputRead.get(), POLLIN, 0});
        if (!management) fds.push_back({listener.fd(), POLLIN, 0});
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
            } else if (fd.fd == listener.fd() && !management) {
                if (auto connection = listener.accept(pid))
                    management = std::make_unique<NEProviderChannel>(connection.release());
            } else if (management && fd.fd == management->fd()) {
                readManagement();
            } else if (fd.fd == outputRead.get()) {
                readOutput();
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
    // Its last words, up to the end of the pipe (or what is there, should a child of its own hold it).
    while (outputRead) {
        pollfd fd{outputRead.get(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0) break;
        readOutput();
    }
    outputRead.reset();
    if (log) log->flush();
    management.reset();
    if (exitNotice >= 0) ::close(exitNotice);
    removeFiles();
    redirect.remove();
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
