#include "brindle/BoxService.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "brindle/EngineFailure.h"
#include "brindle/EngineProbe.h"
#include "brindle/EngineProfile.h"
#include "brindle/EngineRecord.h"
#include "brindle/FilePath.h"
#include "brindle/LoopbackPorts.h"
#include "brindle/V2RayConfiguration.h"
#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "networkextension/NEPrivileges.h"

namespace {

// The server as an address, looked up before the redirect exists: once it is
// in place a lookup would go through the engine it is for. The engine is
// handed this one address, so it never looks the name up itself.
std::optional<std::string> serverAddress(const std::string& server) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(server.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    int family = found->ai_family;
    const void* address = &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    if (family == AF_INET6) {
        const auto& v6 = reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr;
        // An IPv4 address written as IPv6 is dialled over IPv4: the rules must name it so.
        family = IN6_IS_ADDR_V4MAPPED(&v6) ? AF_INET : AF_INET6;
        address = family == AF_INET ? static_cast<const void*>(v6.s6_addr + 12) : static_cast<const void*>(&v6);
    }
    const bool ok = ::inet_ntop(family, address, text, sizeof(text)) != nullptr;
    ::freeaddrinfo(found);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

// Whether address (IPv4) is one of this host's own, which the redirect leaves
// alone: the kernel binds a socket only to those.
bool isThisHost(const std::string& address) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0;
    if (fd >= 0) ::close(fd);
    return bound;
}

// The resolver the check asks, as any program would: the profile's, where the
// redirect takes a connection to it (an IPv4 address, not this host's, not the
// server's own port, which passes beside the engine); else the fallback one,
// reached through the server as well.
std::pair<std::string, int> checkedResolver(const EngineProfile& profile, const std::string& server) {
    const auto& dns = profile.dns;
    const bool redirected = dns.address.find(':') == std::string::npos && !isThisHost(dns.address) &&
                            !(dns.address == server && dns.port == profile.serverPort);
    if (redirected) return {dns.address, dns.port};
    return {EngineProfile::fallbackDNSServer, 53};
}

std::string exitText(int status) {
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}
}  // namespace

BoxService::BoxService(std::string configuration, Options options)
    : configuration_(std::move(configuration)), options_(options) {}

BoxService::~BoxService() { close(); }

std::filesystem::path BoxService::engineConfigurationFile() { return FilePath::sharedDirectory() / "engine.json"; }

void BoxService::start(Events events) {
    if (thread_.joinable()) return;
    thread_ = std::thread(&BoxService::run, this, std::move(events));
}

void BoxService::close() {
    closing_ = true;
    // Also speeds up a check waiting on a connection through the engine; the thread still ends it.
    engine_.interrupt();
    if (thread_.joinable()) thread_.join();
    rules_.remove();
    running_ = false;
}

void BoxService::run(Events events) {
    if (auto failure = bringUp(events)) {
        endEngine();
        rules_.remove();
        if (!closing_) events.started(failure);
        return;
    }
    running_ = true;
    events.started(std::nullopt);
    engine_.follow([&](const std::string& line) { log(events, line); });
    const auto status = endEngine();
    running_ = false;
    if (!closing_) events.ended("The engine ended unexpectedly (" + endedText(status) + ").");
}

std::optional<int> BoxService::endEngine() {
    const auto status = engine_.terminate();
    EngineRecord::remove(FilePath::sharedDirectory(), ::getpid());
    return status;
}

void BoxService::log(const Events& events, const std::string& line) {
    // The engine logs each connection at info level, with where it goes: read
    // for the check's verdict, never passed on.
    const auto level = line.find(" [");
    if (level != std::string::npos && level < 24 &&
        (line.compare(level, 8, " [Info] ") == 0 || line.compare(level, 9, " [Debug] ") == 0))
        return;
    lastLine_ = line;
    if (events.log) events.log(line);
}

std::string BoxService::endedText(std::optional<int> status) const {
    return (status ? exitText(*status) : std::string("gone")) + (lastLine_.empty() ? "" : "; its last words: " + lastLine_);
}

std::optional<std::string> BoxService::bringUp(const Events& events) {
    if (!NEPrivileges::canAdministerNetwork())
        return std::string(
            "Kestrin lacks CAP_NET_ADMIN, which redirecting the device's traffic needs: run it as root or grant it "
            "the capability.");
    auto read = EngineProfile::parse(configuration_);
    if (auto* error = std::get_if<BrindleError>(&read)) return "The profile cannot run: " + error->localizedDescription;
    const auto& profile = std::get<EngineProfile>(read);

    // A table an earlier run left could send the lookup below, or the engine's connection, astray.
    if (auto failure = rules_.removeLeftover()) return failure->localizedDescription;
    // An engine an earlier run left would hold on to the server in the old profile's name.
    const auto executable = EngineProcess::locate();
    EngineRecord::endLeftovers(FilePath::sharedDirectory(), executable);
    const auto address = serverAddress(profile.server);
    if (!address) return "The server's name " + profile.server + " could not be looked up.";
    const auto ports = LoopbackPorts::pick(profile.serverPort);
    if (!ports) return std::string("No free loopback port for the engine.");
    // Over IPv6 too, where there is a ::1 to take it on: a LAN's IPv6 resolver then gets no name either.
    const V2RayConfiguration::Listeners listeners{ports->transparent, ports->dns, LoopbackPorts::hasIPv6()};
    const auto file = engineConfigurationFile();
    if (!Paths::writeFileAtomically(file, V2RayConfiguration::render(profile, *address, listeners), 0600))
        return "The engine's configuration could not be written to " + file.string() + ".";

    // Read back through the same walk: the engine reads what was checked here,
    // whatever the folder's path leads to by the time it starts.
    const auto written = DataFile::open(file, O_RDONLY);
    // From here on only descriptors reach it: the profile's id needs no name on disk.
    DataFile::remove(file);
    if (!written) return "The engine's configuration could not be read back from " + file.string() + ".";

    if (closing_) return std::string("Stopped.");
    if (!engine_.spawn(executable, written.get())) {
        if (engine_.spawnError()) return EngineFailure::notRun(executable, engine_.spawnError());
        return "The engine " + executable.string() + " could not be started.";
    }
    EngineRecord::write(FilePath::sharedDirectory(), ::getpid(), engine_.pid());
    // v2ray logs this once every inbound listens.
    if (!engine_.waitForLine("started", std::chrono::steady_clock::now() + listenTimeout,
                             [&](const std::string& line) { log(events, line); })) {
        if (closing_) return std::string("Stopped.");
        if (engine_.outputEnded()) return "The engine ended before it listened (" + endedText(endEngine()) + ").";
        return std::string("The engine did not start listening in time.");
    }
    if (auto failure = rules_.install({.transparentPort = listeners.transparentPort,
                                       .dnsPort = listeners.dnsPort,
                                       .serverAddress = *address,
                                       .serverPort = profile.serverPort,
                                       .ipv6DNS = listeners.ipv6DNS,
                                       .killSwitch = options_.killSwitch}))
        return failure->localizedDescription;
    // The check takes the road the device's traffic takes: a redirect that
    // does not carry it fails the start.
    const auto [resolver, resolverPort] = checkedResolver(profile, *address);
    if (auto failure = EngineProbe::query(resolver, resolverPort, std::chrono::steady_clock::now() + probeTimeout)) {
        if (closing_) return std::string("Stopped.");
        // The engine logs what became of the check's connection a moment after closing it.
        std::optional<std::string> verdict;
        engine_.waitForLine(
            [&](const std::string& line) {
                if (EngineFailure::isVerdict(line)) verdict = line;
                return verdict.has_value();
            },
            std::chrono::steady_clock::now() + verdictTimeout, [&](const std::string& line) { log(events, line); });
        if (closing_) return std::string("Stopped.");
        return EngineFailure::checkFailed(profile.server + ":" + std::to_string(profile.serverPort), verdict, *failure);
    }
    if (closing_) return std::string("Stopped.");
    return std::nullopt;
}
