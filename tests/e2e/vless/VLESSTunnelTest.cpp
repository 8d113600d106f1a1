#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <nlohmann/json.hpp>

#include "brindle/BoxService.h"
#include "brindle/EngineRecord.h"
#include "brindle/EngineWatcher.h"
#include "brindle/FilePath.h"
#include "brindle/RedirectRules.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Paths.h"
#include "netns/ConnectProbe.h"
#include "netns/LanResolver.h"
#include "netns/MulticastNameQuery.h"
#include "netns/MulticastNameResponder.h"
#include "netns/NamespaceNameServer.h"
#include "netns/NamespaceProcess.h"
#include "netns/NetworkNamespaces.h"
#include "netns/VLESSLab.h"
#include "service/CertificateSigning.h"
#include "service/ServiceStandIn.h"
#include "support/CapabilityCopy.h"
#include "support/ChildProcess.h"
#include "support/DataRootScan.h"
#include "support/FileCapabilities.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "support/UnprivilegedUser.h"

namespace {
using Side = NetworkNamespaces::Side;

std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The road of the app (the connection controller, its stand-in service and
// Kestrin with its engine) in the client namespace of a VLESS lab; this
// process stays in the root namespace and only looks in.
class VLESSTunnelTest : public CorvelTest {
protected:
    void SetUp() override {
        std::string why;
        namespaces = NetworkNamespaces::make(&why);
        ASSERT_TRUE(namespaces) << why;
        labFolder = env.root().string() + "-lab";
        lab = VLESSLab::make(*namespaces, labFolder, &why);
        ASSERT_TRUE(lab) << why;
        setenv("CORVEL_KESTRIN", KESTRIN_PATH, 1);
    }
    void TearDown() override {
        road.reset();
        lanResolver.reset();
        if (service) service->stop();
        lab.reset();
        namespaces.reset();
        unsetenv("CORVEL_KESTRIN");
        unsetenv("CORVEL_API_HOST");
        unsetenv("CORVEL_RESERVE_HOST");
        unsetenv("CORVEL_TRUSTED_CA");
        unsetenv("CORVEL_V2RAY");
        std::error_code ignored;
        std::filesystem::remove_all(labFolder, ignored);
    }

    // The stand-in, listening in the client namespace, hands out profiles for server.
    void serve(const VLESSServerProfile& server) {
        if (service) service->stop();
        bool started = false;
        ASSERT_TRUE(namespaces->inside(Side::client, [&] {
            service = std::make_unique<ServiceStandIn>(ServiceStandIn::Options{0, env.root().string() + "-service", {}, {}});
            service->catalog().setVLESSServer(server);
            started = service->start();
        }));
        ASSERT_TRUE(started);
        setenv("CORVEL_API_HOST", service->host().c_str(), 1);
        setenv("CORVEL_RESERVE_HOST", service->reserveHost().c_str(), 1);
        setenv("CORVEL_TRUSTED_CA", service->caFile().c_str(), 1);
    }

    // Asks for the VLESS location as the app does, as root or as a person's own user.
    void startRoad(bool asUser = false) {
        const std::vector<std::string> argv{CONNECT_ROAD_PATH, "2"};
        road = std::make_unique<NamespaceProcess>(lab->client(), asUser ? UnprivilegedUser::command(argv) : argv,
                                                  labFolder / "road.log");
        ASSERT_TRUE(road->started());
    }

    // Kestrin, its engine and the engine's watcher, by name, as they run in the client namespace.
    std::map<std::string, pid_t> ours() const {
        std::map<std::string, pid_t> found;
        for (pid_t pid : namespaces->processes(Side::client)) {
            std::string name = fileText("/proc/" + std::to_string(pid) + "/comm");
            if (!name.empty() && name.back() == '\n') name.pop_back();
            if (name == "kestrin" || name == "v2ray" || name == EngineWatcher::name) found[name] = pid;
        }
        return found;
    }
    bool tableLeft() const {
        return namespaces->run(Side::client, {"nft", "list", "tables"}).output.find(RedirectRules::tableName) !=
               std::string::npos;
    }
    // Nothing of the tunnel runs or stays, and the inside host is out of reach again.
    void expectNothingLeft() {
        EXPECT_TRUE(env.scheduler().waitUntil([&] { return ours().empty(); }, 20)) << "still running";
        EXPECT_FALSE(tableLeft());
        EXPECT_FALSE(lab->fetchInside(1));
    }

    // An A query for the inside host's name, sent as any program sends one
    // from the client namespace, to server (IPv4 or IPv6) port 53 over UDP or
    // TCP; the address in the answer, none without one. The default is the
    // server's address, where no resolver listens: without the redirect the
    // server's port-unreachable ends the wait at once, so an answer that must
    // not come is never waited out.
    struct NameAnswer {
        std::optional<std::string> address;
        // The server's port-unreachable came back, or the firewall refused the query at once.
        bool refused = false;
    };
    NameAnswer askForInsideName(const std::string& server = NetworkNamespaces::serverAddress, bool overTCP = false) {
        NameAnswer result;
        namespaces->inside(Side::client, [&] {
            std::vector<unsigned char> query{0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0};
            for (std::string label : {"inside", "corvel", "test"}) {
                query.push_back(static_cast<unsigned char>(label.size()));
                query.insert(query.end(), label.begin(), label.end());
            }
            query.insert(query.end(), {0, 0, 1, 0, 1});
            // Over TCP a message goes with its length first.
            const std::size_t prefix = overTCP ? 2 : 0;
            if (overTCP) query.insert(query.begin(), {0, static_cast<unsigned char>(query.size())});
            sockaddr_storage to{};
            auto* four = reinterpret_cast<sockaddr_in*>(&to);
            auto* six = reinterpret_cast<sockaddr_in6*>(&to);
            if (::inet_pton(AF_INET, server.c_str(), &four->sin_addr) == 1) {
                four->sin_family = AF_INET;
                four->sin_port = htons(53);
            } else {
                ASSERT_EQ(::inet_pton(AF_INET6, server.c_str(), &six->sin6_addr), 1) << server;
                six->sin6_family = AF_INET6;
                six->sin6_port = htons(53);
            }
            const int fd = ::socket(to.ss_family, overTCP ? SOCK_STREAM : SOCK_DGRAM, 0);
            // Bounds a TCP connect that nothing answers.
            const timeval bound{10, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof(bound));
            // Connected, so the refusal comes back as an error on the socket.
            const bool connected =
                ::connect(fd, reinterpret_cast<sockaddr*>(&to),
                          to.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6)) == 0;
            result.refused = !connected && errno == ECONNREFUSED;
            const bool sent = connected && ::send(fd, query.data(), query.size(), MSG_NOSIGNAL) > 0;
            if (connected && !sent) result.refused = errno == EPERM || errno == ECONNREFUSED;
            std::vector<unsigned char> answer;
            unsigned char buffer[512];
            pollfd readable{fd, POLLIN, 0};
            // A datagram comes whole; over TCP, until the length said is there.
            while (sent && ::poll(&readable, 1, 10000) == 1) {
                const ssize_t count = ::recv(fd, buffer, sizeof(buffer), 0);
                result.refused = count < 0 && errno == ECONNREFUSED;
                if (count <= 0) break;
                answer.insert(answer.end(), buffer, buffer + count);
                if (!overTCP || (answer.size() >= 2 && answer.size() >= 2u + (answer[0] << 8 | answer[1]))) break;
            }
            const std::size_t count = answer.size();
            if (count >= prefix + 16 && answer[prefix] == 0x12 && answer[prefix + 1] == 0x34 && answer[prefix + 7] > 0) {
                char text[INET_ADDRSTRLEN];
                ::inet_ntop(AF_INET, answer.data() + count - 4, text, sizeof(text));
                result.address = text;
            }
            ::close(fd);
        });
        return result;
    }

    // The road as a person at a desktop runs it: as an ordinary uid with the
    // user's own data root, Kestrin a copy holding exactly the file capability
    // the README gives it, and v2ray as Debian installs it.
    void runAsDesktopUser(const CapabilityCopy& kestrin) {
        ASSERT_NE(FileCapabilities::of(Subprocess::systemProgram("v2ray")), "") << "v2ray as Debian installs it";
        ASSERT_EQ(kestrin.failure(), "");
        serve(lab->profile());
        // The stand-in's CA where the user may read it.
        const auto authority = env.root().string() + "-ca.pem";
        std::filesystem::copy_file(service->caFile(), authority);
        ASSERT_TRUE(UnprivilegedUser::own(env.root()) && UnprivilegedUser::own(authority));
        setenv("CORVEL_TRUSTED_CA", authority.c_str(), 1);
        setenv("CORVEL_KESTRIN", (kestrin / "kestrin").c_str(), 1);
    }

    // A dual-stack LAN's resolver beside the tunnel, on IPv4 and IPv6, which
    // answers the inside host's name with an address of its own.
    void startLanResolver() {
        std::string why;
        lanResolver = LanResolver::make(*namespaces, VLESSLab::insideName, labFolder, &why);
        ASSERT_TRUE(lanResolver) << why;
    }
    // Without the tunnel the LAN's resolver answers on either family, and over TLS.
    void expectTheLanResolverAnswers() {
        const int before = lanResolver->queries();
        EXPECT_EQ(askForInsideName(LanResolver::ipv6Address).address, std::optional<std::string>(LanResolver::lanAnswer));
        EXPECT_EQ(askForInsideName(LanResolver::address, true).address,
                  std::optional<std::string>(LanResolver::lanAnswer));
        EXPECT_EQ(lanResolver->queries(), before + 2);
        EXPECT_EQ(ConnectProbe::attempt(namespaces->name(Side::client), LanResolver::ipv6Address, 853), 0);
    }
    // While connected it gets no name: asked straight, over UDP and TCP, on
    // either family, the engine answers in its place through the server, and
    // DNS over TLS to it is refused at once.
    void expectTheLanResolverAskedNothing() {
        const int before = lanResolver->queries();
        for (const char* server : {LanResolver::address, LanResolver::ipv6Address}) {
            for (bool overTCP : {false, true}) {
                SCOPED_TRACE(std::string(server) + (overTCP ? " over TCP" : " over UDP"));
                EXPECT_EQ(askForInsideName(server, overTCP).address, std::optional<std::string>(VLESSLab::insideAddress));
            }
        }
        EXPECT_EQ(lanResolver->queries(), before) << "a name left beside the engine";
        EXPECT_EQ(ConnectProbe::attempt(namespaces->name(Side::client), LanResolver::ipv6Address, 853), ECONNREFUSED)
            << "DNS over TLS left beside the engine";
    }

    // The engine's service as Kestrin runs it, here on a thread in the client
    // namespace; why it did not start, none once it is up.
    std::optional<std::string> startService(std::unique_ptr<BoxService>& service, const nlohmann::json& profile,
                                            BoxService::Options options = {}) {
        std::promise<std::optional<std::string>> started;
        EXPECT_TRUE(namespaces->inside(Side::client, [&] {
            service = std::make_unique<BoxService>(profile.dump(), options);
            service->start({{}, [&](std::optional<std::string> failure) { started.set_value(failure); }, {}});
        }));
        auto result = started.get_future();
        if (result.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return "no word in 30 s";
        return result.get();
    }

    std::unique_ptr<NetworkNamespaces> namespaces;
    std::filesystem::path labFolder;
    std::unique_ptr<VLESSLab> lab;
    std::unique_ptr<ServiceStandIn> service;
    std::unique_ptr<NamespaceProcess> road;
    std::unique_ptr<LanResolver> lanResolver;
};

// Whether the road printed line as a line of its own.
bool said(const std::string& output, const std::string& line) {
    return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

// Every process's command line and environment, where the id must not be.
std::vector<std::string> processesShowing(const std::string& secret) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        for (const char* part : {"cmdline", "environ"})
            if (fileText(entry.path() / part).find(secret) != std::string::npos)
                found.push_back(entry.path().filename().string() + " " + part);
    }
    return found;
}

TEST_F(VLESSTunnelTest, TheInsideHostAnswersThroughTheEngineOnlyWhileConnected) {
    serve(lab->profile());
    ASSERT_FALSE(lab->fetchInside(1)) << "reached without the engine";
    const auto unanswered = askForInsideName();
    ASSERT_FALSE(unanswered.address);
    EXPECT_TRUE(unanswered.refused) << "the wait for an answer that must not come ends on the server's refusal";
    startLanResolver();
    expectTheLanResolverAnswers();
    // A table of that name an earlier run left, here one that would send the device's TCP to an engine long gone.
    ASSERT_TRUE(namespaces
                    ->run(Side::client, {"nft", "-f", "-"},
                          std::string("table inet ") + RedirectRules::tableName +
                              " {\n  chain leftover {\n    type nat hook output priority -100;\n"
                              "    fib daddr type local return\n    meta l4proto tcp redirect to :9\n  }\n}\n")
                    .succeeded());

    startRoad();
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
    EXPECT_EQ(askForInsideName().address, std::optional<std::string>(VLESSLab::insideAddress)) << "DNS through the engine";
    expectTheLanResolverAskedNothing();
    EXPECT_EQ(ours().size(), 3u);
    EXPECT_TRUE(tableLeft());

    // The id reaches the engine in a descriptor of its own: never on a command line or in an
    // environment, and the engine's configuration has no name on disk while it runs.
    EXPECT_EQ(processesShowing(lab->profile().uuid), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(BoxService::engineConfigurationFile()));
    EXPECT_EQ(DataRootScan::notPrivate(env.root()), std::vector<std::string>{});

    road->stop();
    expectNothingLeft();
    expectTheLanResolverAnswers();
    EXPECT_FALSE(std::filesystem::exists(BoxService::engineConfigurationFile()));
    EXPECT_FALSE(said(road->output(), "failed")) << road->output();
}

// Each ends the start in the failure path (failConnected once, never
// connected) with the reason in Kestrin's words, and nothing left running.
TEST_F(VLESSTunnelTest, AStartTheTunnelCannotCarryFailsOnceAndLeavesNothing) {
    struct Case {
        const char* name;
        std::function<void(VLESSServerProfile&)> spoil;
        const char* reason;
        const char* engine = nullptr;  // CORVEL_V2RAY; none: Debian's v2ray
    };
    const Case cases[] = {
        {"an id the server refuses",
         [](auto& server) { server.uuid = "0d6f9d52-5c0e-4d1e-9b7a-3f1c2e4a5b6c"; },
         "refused the profile's id"},
        {"the server unreachable", [](auto& server) { server.port = VLESSLab::port + 1; },
         "cannot be reached (dial tcp 198.51.100.1:8444: connect: connection refused)"},
        {"a profile the engine cannot carry", [](auto& server) { server.flow = "xtls-rprx-vision"; },
         "\"xtls-rprx-vision\" is not supported"},
        {"no engine installed", [](auto&) {}, "The VLESS tunnel needs Debian's v2ray (4.34), which is not installed",
         "/nonexistent/v2ray"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto server = lab->profile();
        c.spoil(server);
        serve(server);
        // Kestrin takes the engine's path from the road's environment.
        if (c.engine) setenv("CORVEL_V2RAY", c.engine, 1);
        startRoad();
        unsetenv("CORVEL_V2RAY");
        ASSERT_TRUE(road->waitForOutput("\nfailed\n", 60)) << road->output();
        road->stop();
        EXPECT_FALSE(std::filesystem::exists(BoxService::engineConfigurationFile()));
        const auto output = road->output();
        EXPECT_FALSE(said(output, "connected")) << output;
        EXPECT_EQ(output.find("\nfailed\n"), output.rfind("\nfailed\n")) << "failed more than once: " << output;
        EXPECT_NE(output.find(c.reason), std::string::npos) << output;
        expectNothingLeft();
    }
}

// What a user plants in the app group steers no file and holds no start: with
// the group a link to a folder outside, the connect fails and nothing appears
// there; with a FIFO for the profile store, which held every start (and then
// the quit), the FIFO is set aside and the connect goes through.
TEST_F(VLESSTunnelTest, PlantsInTheAppGroupNeitherSteerNorHoldAConnect) {
    serve(lab->profile());
    const auto group = Paths::appGroup();
    const auto outside = Plants::outside(env, "group");
    Plants::linkedFolder(group, outside);
    startRoad();
    ASSERT_TRUE(road->waitForOutput("\nfailed\n", 60)) << road->output();
    road->stop();
    expectNothingLeft();
    EXPECT_EQ(Plants::entriesUnder(outside), std::vector<std::string>{});
    std::filesystem::remove(group);
    std::filesystem::remove_all(outside);

    const auto store = FilePath::sharedDirectory() / "profiles.json";
    ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
    startRoad();
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    EXPECT_TRUE(std::filesystem::is_fifo(store.string() + ".corrupt-1"));
    road->stop();
    EXPECT_TRUE(road->waitForOutput("\ndisconnected\n", 30)) << road->output();
    expectNothingLeft();
}

// A start that fails says which of the usual causes it was, in the words
// Kestrin hands the app: the server's certificate, the id, the server out of
// reach, the engine missing or ending before it listens. Each is made real in
// the lab; the engine's service runs as Kestrin runs it, on a thread in the
// client namespace.
TEST_F(VLESSTunnelTest, AFailedStartSaysWhichCauseItWas) {
    const auto otherKey = CertificateSigning::makeKey();
    const auto otherAuthority = CertificateSigning::makeCertificate(
        otherKey.get(), {"Another CA", nullptr, -60, CertificateSigning::day, true}, nullptr, nullptr);
    const auto lastWords = labFolder / "last-words.sh";
    writeText(lastWords, "#!/bin/sh\nprintf 'last words'\nexit 3\n");
    std::filesystem::permissions(lastWords, std::filesystem::perms::owner_all);

    struct Case {
        const char* name;
        nlohmann::json outbound;
        std::string engine;  // CORVEL_V2RAY; empty: Debian's v2ray
        std::optional<std::string> reason;  // none: it connects
    };
    const auto& server = lab->profile();
    const nlohmann::json plain{{"type", "vless"}, {"server", server.host}, {"server_port", server.port}, {"uuid", server.uuid}};
    auto overTLS = [&](const std::string& authority) {
        auto outbound = plain;
        outbound["server_port"] = VLESSLab::tlsPort;
        std::vector<std::string> lines;
        std::istringstream pem(authority);
        for (std::string line; std::getline(pem, line);) lines.push_back(line);
        outbound["tls"] = {{"enabled", true}, {"server_name", VLESSLab::tlsServerName}, {"certificate", lines}};
        return outbound;
    };
    auto with = [&](const char* key, nlohmann::json value) {
        auto outbound = plain;
        outbound[key] = std::move(value);
        return outbound;
    };
    const Case cases[] = {
        {"TLS with the server's CA", overTLS(lab->certificateAuthority()), "", std::nullopt},
        {"a certificate the profile does not trust", overTLS(CertificateSigning::pem(otherAuthority.get())), "",
         "198.51.100.1:9443 failed the certificate check: its certificate is not one the profile trusts (x509: "
         "certificate signed by unknown authority)."},
        {"an id the server refuses", with("uuid", "0d6f9d52-5c0e-4d1e-9b7a-3f1c2e4a5b6c"), "",
         "198.51.100.1:8443 refused the profile's id"},
        {"a port nothing listens on", with("server_port", VLESSLab::port + 1), "",
         "198.51.100.1:8444 cannot be reached (dial tcp 198.51.100.1:8444: connect: connection refused)."},
        // The engine dials the server by the address it was given, beside the redirect, never into itself.
        {"a server on this host, by a name of two addresses", with("server", "localhost"), "",
         "localhost:8443 cannot be reached (dial tcp "},
        {"a server at an IPv6 address", with("server", "::1"), "",
         "::1:8443 cannot be reached (dial tcp [::1]:8443: connect: connection refused)."},
        {"the server at its IPv4 address written as IPv6", with("server", "::ffff:198.51.100.1"), "", std::nullopt},
        {"no engine installed", plain, (labFolder / "no-v2ray").string(),
         "The VLESS tunnel needs Debian's v2ray (4.34), which is not installed"},
        {"an engine that ends before it listens", plain, lastWords.string(),
         "The engine ended before it listened (exit status 3; its last words: last words)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.engine.empty()) unsetenv("CORVEL_V2RAY");
        else setenv("CORVEL_V2RAY", c.engine.c_str(), 1);
        const nlohmann::json profile{{"outbounds", {c.outbound}},
                                     {"dns", {{"servers", {{{"address", "tcp://" + server.dnsServer}}}}}}};
        std::unique_ptr<BoxService> service;
        std::promise<std::optional<std::string>> started;
        std::vector<std::string> logged;
        std::mutex loggedMutex;
        ASSERT_TRUE(namespaces->inside(Side::client, [&] {
            service = std::make_unique<BoxService>(profile.dump(), BoxService::Options{});
            service->start({[&](const std::string& line) {
                                std::lock_guard lock(loggedMutex);
                                logged.push_back(line);
                            },
                            [&](std::optional<std::string> failure) { started.set_value(failure); }, {}});
        }));
        auto result = started.get_future();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        const auto failure = result.get();
        if (c.reason) {
            ASSERT_TRUE(failure) << "it connected";
            EXPECT_NE(failure->find(*c.reason), std::string::npos) << *failure;
        } else {
            EXPECT_EQ(failure, std::nullopt);
            EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
        }
        service->close();
        EXPECT_FALSE(tableLeft());
        // The engine's per-connection lines, which name where each one went, stay with Kestrin.
        std::lock_guard lock(loggedMutex);
        for (const auto& line : logged) EXPECT_EQ(line.find("[Info]"), std::string::npos) << line;
    }
    unsetenv("CORVEL_V2RAY");
}

// Whichever of the two dies, the tunnel ends as the system sees it, and the
// other one and the rules go with it.
TEST_F(VLESSTunnelTest, KillingKestrinOrTheEngineWhileConnectedEndsTheTunnel) {
    serve(lab->profile());
    for (const char* victim : {"v2ray", "kestrin"}) {
        SCOPED_TRACE(victim);
        startRoad();
        ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
        const auto running = ours();
        ASSERT_EQ(running.count(victim), 1u);
        ::kill(running.at(victim), SIGKILL);
        EXPECT_TRUE(road->waitForOutput("\ndisconnected\n", 30)) << road->output();
        expectNothingLeft();
        road->stop();
        EXPECT_FALSE(said(road->output(), "failed")) << "it was connected: " << road->output();
    }
    // A killed Kestrin could not remove the engine's configuration; the next start replaces it.
    EXPECT_EQ(DataRootScan::notPrivate(env.root()), std::vector<std::string>{});
}

// The app's road is killed while Kestrin starts; Kestrin sees its system go
// and takes the engine and the rules with it, and a new start connects.
TEST_F(VLESSTunnelTest, KilledWhileKestrinStartsItLeavesNothingAndConnectsAgain) {
    serve(lab->profile());
    startRoad();
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return ours().count("kestrin") == 1; }, 60)) << road->output();
    ::kill(road->pid(), SIGKILL);
    road.reset();
    expectNothingLeft();

    startRoad();
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
    road->stop();
    expectNothingLeft();
}

// The profile of the lab's server, plain VLESS, with its resolver.
nlohmann::json plainProfile(const VLESSServerProfile& server) {
    return {{"outbounds", {{{"type", "vless"}, {"server", server.host}, {"server_port", server.port}, {"uuid", server.uuid}}}},
            {"dns", {{"servers", {{{"address", "tcp://" + server.dnsServer}}}}}}};
}

// Whether a UDP datagram (not DNS) from the client namespace to the VPN
// server's address leaves; the firewall refuses a dropped one at once.
bool datagramLeaves(const NetworkNamespaces& namespaces) {
    bool sent = false;
    namespaces.inside(Side::client, [&] {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        ::inet_pton(AF_INET, NetworkNamespaces::serverAddress, &to.sin_addr);
        sent = ::sendto(fd, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 1;
        ::close(fd);
    });
    return sent;
}

// The engine's service as Kestrin runs it, here on a thread in the client
// namespace: with the kill switch on, what would pass beside the engine
// (other UDP) is dropped while the tunnel is up, and goes again once it is
// closed; without it, it passes. TCP goes through the engine either way.
TEST_F(VLESSTunnelTest, TheKillSwitchDropsWhatWouldBypassTheEngineWhileUp) {
    for (bool killSwitch : {true, false}) {
        SCOPED_TRACE(killSwitch ? "kill switch on" : "kill switch off");
        std::unique_ptr<BoxService> service;
        ASSERT_EQ(startService(service, plainProfile(lab->profile()), BoxService::Options{killSwitch}), std::nullopt);
        EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
        EXPECT_EQ(datagramLeaves(*namespaces), !killSwitch);
        service->close();
        EXPECT_TRUE(datagramLeaves(*namespaces));
        EXPECT_FALSE(tableLeft());
    }
}

// Where this host has no ::1 for the engine to take DNS on, a query to the
// LAN's IPv6 resolver is refused at once, so the resolver asks its next
// server (over IPv4, into the engine), and never reaches the LAN.
TEST_F(VLESSTunnelTest, WithoutAnIPv6LoopbackDNSOverIPv6IsRefusedNotLetBy) {
    startLanResolver();
    ASSERT_TRUE(namespaces->run(Side::client, {"sysctl", "-w", "net.ipv6.conf.lo.disable_ipv6=1"}).succeeded());
    std::unique_ptr<BoxService> service;
    ASSERT_EQ(startService(service, plainProfile(lab->profile())), std::nullopt);
    const int before = lanResolver->queries();
    // Over UDP: with no IPv6 on loopback a refused connection is never told back, so TCP would wait it out.
    const auto answer = askForInsideName(LanResolver::ipv6Address);
    EXPECT_EQ(answer.address, std::nullopt);
    EXPECT_TRUE(answer.refused);
    EXPECT_EQ(askForInsideName(LanResolver::address).address, std::optional<std::string>(VLESSLab::insideAddress));
    EXPECT_EQ(lanResolver->queries(), before) << "a name left beside the engine";
    service->close();
}

// A redirect that carries nothing fails the start, and the engine and its
// table go with it. Here another program's table, earlier at the same hook,
// sends the device's TCP to a port where nothing listens, the server's address
// excepted: the engine and the server are fine, only the device's road to
// them is broken, so a check made beside the redirect would pass.
TEST_F(VLESSTunnelTest, AStartWhoseRedirectCarriesNothingFailsAndLeavesNothing) {
    ASSERT_TRUE(namespaces
                    ->run(Side::client, {"nft", "-f", "-"},
                          std::string("table ip corvel_test_elsewhere {\n  chain output {\n"
                                      "    type nat hook output priority -150; policy accept;\n"
                                      "    ip daddr ") + NetworkNamespaces::serverAddress + " return\n"
                          "    fib daddr type local return\n    meta l4proto tcp redirect to :9\n  }\n}\n")
                    .succeeded());
    // A resolver of this host's own, which a profile may name: the check's
    // query would have its answer beside the redirect, so it is not sent there.
    NamespaceNameServer onThisHost(lab->client(), "127.0.0.1", {}, labFolder / "this-host-dns.log");
    ASSERT_TRUE(onThisHost.listening());
    auto namingThisHost = plainProfile(lab->profile());
    namingThisHost["dns"]["servers"][0]["address"] = "tcp://127.0.0.1";
    const std::pair<const char*, nlohmann::json> profiles[] = {{"the lab's resolver", plainProfile(lab->profile())},
                                                               {"a resolver on this host", namingThisHost}};
    for (const auto& [name, profile] : profiles) {
        SCOPED_TRACE(name);
        std::unique_ptr<BoxService> service;
        const auto failure = startService(service, profile);
        ASSERT_TRUE(failure) << "it said it was up";
        EXPECT_NE(failure->find("The firewall's redirect does not carry the device's traffic to the engine"),
                  std::string::npos)
            << *failure;
        // Gone before the failure was told, not only once the service is closed.
        EXPECT_EQ(ours(), (std::map<std::string, pid_t>{}));
        EXPECT_FALSE(tableLeft());
        service->close();
    }
}

// How many descriptors a process holds.
std::size_t descriptorsOf(pid_t pid) {
    std::error_code error;
    std::filesystem::directory_iterator fds("/proc/" + std::to_string(pid) + "/fd", error);
    return error ? 0 : static_cast<std::size_t>(std::distance(begin(fds), end(fds)));
}

// The reading end of the engine's output, as Kestrin holds it, held by the
// test too: an engine that outlives Kestrin would otherwise end at its next
// line by chance (v2ray ends on a write to a pipe that no one reads), which
// an idle one never writes.
FileDescriptor holdEngineOutput(pid_t kestrin, pid_t engine) {
    struct stat output {};
    if (::stat(("/proc/" + std::to_string(engine) + "/fd/1").c_str(), &output) != 0) return {};
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(kestrin) + "/fd", error)) {
        struct stat held {};
        if (::stat(entry.path().c_str(), &held) == 0 && held.st_ino == output.st_ino && held.st_dev == output.st_dev)
            return FileDescriptor(::open(entry.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    }
    return {};
}

// Kestrin and the engine's watcher killed together (`pkill -9 kestrin`
// matches both) leave the engine running, as a user runs it; the next start
// finds it by its record and ends it. A record planted beside it, naming
// another v2ray of the user's that is no engine of Kestrin's, ends nothing.
TEST_F(VLESSTunnelTest, AnEngineLeftRunningEndsAtTheNextStartAndNothingElseDoes) {
    const CapabilityCopy kestrin(KESTRIN_PATH, {{"kestrin", "cap_net_admin+eip"}});
    runAsDesktopUser(kestrin);
    startRoad(true);
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    const auto running = ours();
    ASSERT_EQ(running.size(), 3u);
    const auto output = holdEngineOutput(running.at("kestrin"), running.at("v2ray"));
    ASSERT_TRUE(output);
    // The watcher first: Kestrin does not act on its end, so neither gets to end the engine.
    ::kill(running.at(EngineWatcher::name), SIGKILL);
    ASSERT_TRUE(waitForProcessEnd(running.at(EngineWatcher::name), 10));
    ::kill(running.at("kestrin"), SIGKILL);
    EXPECT_TRUE(road->waitForOutput("\ndisconnected\n", 30)) << road->output();
    road->stop();
    const pid_t left = running.at("v2ray");
    ASSERT_EQ(::kill(left, 0), 0) << "no engine was left running";

    // Another v2ray of the user's, which no engine of Kestrin's is, named by a
    // record as a Kestrin gone for good would have left it.
    const auto otherConfiguration = env.root() / "other-v2ray.json";
    writeText(otherConfiguration, "{}");
    ASSERT_TRUE(UnprivilegedUser::own(otherConfiguration));
    ChildProcess other(UnprivilegedUser::command({Subprocess::systemProgram("v2ray"), "-config", otherConfiguration}),
                       labFolder / "other-v2ray.log");
    ChildProcess gone(std::vector<std::string>{"/bin/true"}, labFolder / "gone.log");
    ASSERT_EQ(gone.exitStatus(), 0);
    const auto records = FilePath::sharedDirectory();
    EngineRecord::write(records, gone.pid(), other.pid());
    ASSERT_TRUE(UnprivilegedUser::own(records));

    startRoad(true);
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    EXPECT_TRUE(waitForProcessEnd(left, 10)) << "the engine left running is still there";
    EXPECT_EQ(other.exitStatus(0), std::nullopt) << "a process named by a planted record was ended";
    EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
    road->stop();
    expectNothingLeft();
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(records))
        if (entry.path().extension() == ".pid") kept.push_back(entry.path().filename());
    EXPECT_EQ(kept, std::vector<std::string>{}) << "the records of runs long gone";
}

// A person at a desktop: the road as an ordinary uid, Kestrin a copy holding
// exactly the file capability the README gives it, and v2ray as Debian
// installs it, whose own file capability keeps every one of Kestrin's from
// reaching it. The tunnel carries what it says it does, and the engine never
// takes its own connection to the server back in (that loop held 20,000
// descriptors within a minute, while the road said "connected"). No name
// reaches the LAN's resolver, and a Kestrin killed outright takes v2ray with it.
TEST_F(VLESSTunnelTest, ADesktopUserWithTheCapabilityGetsATunnelThatCarries) {
    const CapabilityCopy kestrin(KESTRIN_PATH, {{"kestrin", "cap_net_admin+eip"}});
    runAsDesktopUser(kestrin);
    startLanResolver();

    startRoad(true);
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    EXPECT_EQ(lab->fetchInside(), std::optional<std::string>(VLESSLab::insideAnswer));
    EXPECT_EQ(askForInsideName().address, std::optional<std::string>(VLESSLab::insideAddress)) << "DNS through the engine";
    expectTheLanResolverAskedNothing();
    const auto running = ours();
    ASSERT_EQ(running.count("v2ray"), 1u);
    struct stat engine {};
    ASSERT_EQ(::stat(("/proc/" + std::to_string(running.at("v2ray"))).c_str(), &engine), 0);
    EXPECT_EQ(engine.st_uid, UnprivilegedUser::uid);
    EXPECT_LT(descriptorsOf(running.at("v2ray")), 64u) << "the engine takes its own connections in";

    // Kestrin killed outright: the engine goes with it, although executing
    // v2ray cleared its parent-death signal.
    ASSERT_EQ(running.count("kestrin"), 1u);
    const auto output = holdEngineOutput(running.at("kestrin"), running.at("v2ray"));
    ASSERT_TRUE(output);
    ::kill(running.at("kestrin"), SIGKILL);
    EXPECT_TRUE(road->waitForOutput("\ndisconnected\n", 30)) << road->output();
    expectNothingLeft();
    road->stop();
    EXPECT_FALSE(said(road->output(), "failed")) << road->output();
}

// A printer on the LAN answers for its name by LLMNR and mDNS; while the
// engine carries names, neither protocol's query leaves by the LAN (IPv4 or
// IPv6): each is refused as it is sent, and the printer is never asked.
TEST_F(VLESSTunnelTest, TheLansMulticastNamesAreNotAskedWhileConnected) {
    MulticastNameResponder printer(namespaces->name(Side::server), "veth0",
                                   {{"printer", "198.51.100.77"}, {"printer.local", "198.51.100.77"}});
    ASSERT_EQ(printer.failure(), "");
    const std::pair<MulticastNameQuery::Protocol, const char*> asked[] = {
        {MulticastNameQuery::Protocol::llmnr, "printer"}, {MulticastNameQuery::Protocol::mdns, "printer.local"}};
    for (const auto& [protocol, name] : asked)
        for (int family : {AF_INET, AF_INET6})
            EXPECT_EQ(MulticastNameQuery::ask(lab->client(), "veth0", protocol, family, name).address,
                      std::optional<std::string>("198.51.100.77"))
                << name << " " << family << ": the printer answers before the tunnel";
    serve(lab->profile());
    startRoad();
    ASSERT_TRUE(road->waitForOutput("\nconnected\n", 60)) << road->output();
    const int heard = printer.queries("printer") + printer.queries("printer.local");
    for (const auto& [protocol, name] : asked) {
        for (int family : {AF_INET, AF_INET6}) {
            const auto outcome = MulticastNameQuery::ask(lab->client(), "veth0", protocol, family, name);
            EXPECT_EQ(outcome.refusal, EPERM) << name << " " << family << " left beside the engine";
            EXPECT_EQ(outcome.address, std::nullopt);
        }
    }
    EXPECT_EQ(printer.queries("printer") + printer.queries("printer.local"), heard) << "the printer was asked";
    road->stop();
    expectNothingLeft();
}

}  // namespace
