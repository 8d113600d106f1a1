// The pieces of the engine's start that run without the engine: the ports it
// is given, the check of its answer, and how its output and end are read.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <thread>

#include "brindle/EngineFailure.h"
#include "brindle/EngineProbe.h"
#include "brindle/EngineProcess.h"
#include "brindle/EngineWatcher.h"
#include "brindle/LoopbackPorts.h"
#include "foundation/FileDescriptor.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {

// The offers in turn, then the last one for good.
LoopbackPorts::Offer offering(std::deque<int> ports) {
    return [ports](bool) mutable {
        const int port = ports.front();
        if (ports.size() > 1) ports.pop_front();
        return port;
    };
}

// Nor the server's port: a server on this host there would have the engine dial itself.
TEST(LoopbackPortsTest, TheTwoInboundsNeverShareAPortNorTakeTheServers) {
    constexpr int server = 8443;
    struct Case {
        const char* name;
        std::deque<int> offers;
        std::optional<std::pair<int, int>> expected;
    };
    const Case cases[] = {
        {"the same port offered twice, then another", {41000, 41000, 41053}, std::pair{41000, 41053}},
        {"only ever the same port", {41000}, std::nullopt},
        {"no port at all", {0}, std::nullopt},
        {"none, then two", {0, 41000, 41053}, std::pair{41000, 41053}},
        {"the server's port first", {server, 41000, 41053}, std::pair{41000, 41053}},
        {"the server's port second", {41000, server, 41053}, std::pair{41000, 41053}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = LoopbackPorts::pick(server, offering(c.offers));
        ASSERT_EQ(picked.has_value(), c.expected.has_value());
        if (picked) {
            EXPECT_EQ(std::pair(picked->transparent, picked->dns), *c.expected);
        }
    }
    const auto kernel = LoopbackPorts::pick(server);
    ASSERT_TRUE(kernel);
    EXPECT_NE(kernel->transparent, kernel->dns);
}

// A DNS server over TCP on loopback that answers the one query it gets with
// the reply spoilt as asked: the probe trusts only an answer to its own query.
class ProbeAnswerer {
public:
    struct Reply {
        std::uint16_t idChange = 0;  // XORed into the query's id
        bool answerBit = true;
        bool close = false;          // closed without a reply
    };

    explicit ProbeAnswerer(Reply reply) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, reply] { answer(reply); });
    }
    ~ProbeAnswerer() {
        thread_.join();
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    void answer(Reply reply) {
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        std::vector<unsigned char> query(2);
        bool whole = ::recv(connection, query.data(), 2, MSG_WAITALL) == 2;
        if (whole) {
            query.resize(2 + (query[0] << 8 | query[1]));
            whole = ::recv(connection, query.data() + 2, query.size() - 2, MSG_WAITALL) == ssize_t(query.size() - 2);
        }
        if (whole && !reply.close) {
            auto answer = query;
            answer[2] ^= static_cast<unsigned char>(reply.idChange >> 8);
            answer[3] ^= static_cast<unsigned char>(reply.idChange);
            answer[4] = reply.answerBit ? 0x81 : 0x01;
            answer[5] = 0x80;
            ::send(connection, answer.data(), answer.size(), MSG_NOSIGNAL);
            char end;
            ::recv(connection, &end, 1, 0);  // until the probe closes
        }
        ::close(connection);
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST(EngineProbeTest, OnlyAnAnswerToItsOwnQueryCounts) {
    struct Case {
        const char* name;
        ProbeAnswerer::Reply reply;
        std::optional<std::string> failure;
    };
    const Case cases[] = {
        {"its own id, answered", {}, std::nullopt},
        {"another id", {0x0100}, "the answer through the server was no DNS answer"},
        {"another id, low byte", {0x0001}, "the answer through the server was no DNS answer"},
        {"no answer bit", {0, false}, "the answer through the server was no DNS answer"},
        {"closed without a reply", {0, true, true}, "the server closed the connection without an answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProbeAnswerer answerer(c.reply);
        EXPECT_EQ(EngineProbe::query("127.0.0.1", answerer.port(), std::chrono::steady_clock::now() + std::chrono::seconds(10)),
                  c.failure);
    }
}

class EngineProcessTest : public CorvelTest {
protected:
    // A stand-in engine: a shell script of body, run with the engine's arguments.
    std::filesystem::path engine(const std::string& body) {
        const auto file = env.root() / "engine.sh";
        writeText(file, "#!/bin/sh\n" + body);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        return file;
    }
    // A configuration file, open for the engine to read.
    int configuration(const std::string& text = "{}") {
        const auto file = env.root() / "engine.json";
        writeText(file, text);
        configuration_ = FileDescriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
        return configuration_.get();
    }

private:
    FileDescriptor configuration_;
};

// A last line without its newline is still a line: delivered, and the exit
// status comes with it.
TEST_F(EngineProcessTest, TheLastLineIsDeliveredWithoutItsNewline) {
    EngineProcess process;
    ASSERT_TRUE(process.spawn(engine("printf 'first\\nlast words'\nexit 3\n"), configuration()));
    std::vector<std::string> lines;
    process.follow([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, (std::vector<std::string>{"first", "last words"}));
    const auto status = process.terminate();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 3) << *status;
}

// So is one that ends the wait for the marker.
TEST_F(EngineProcessTest, AnEngineThatEndsBeforeTheMarkerGivesItsLastLineAndEnds) {
    EngineProcess process;
    ASSERT_TRUE(process.spawn(engine("printf 'last words'\nexit 3\n"), configuration()));
    std::vector<std::string> lines;
    EXPECT_FALSE(process.waitForLine("started", std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                     [&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines, std::vector<std::string>{"last words"});
    EXPECT_TRUE(process.outputEnded());
}

// The engine reads the configuration it was handed open, never its path
// again: a link put there since (here, by the test) leads it nowhere else.
TEST_F(EngineProcessTest, TheEngineReadsTheConfigurationItWasHanded) {
    EngineProcess process;
    const int handed = configuration("{\"written\": true}");
    const auto elsewhere = env.root() / "elsewhere.json";
    writeText(elsewhere, "{\"planted\": true}");
    std::filesystem::remove(env.root() / "engine.json");
    std::filesystem::create_symlink(elsewhere, env.root() / "engine.json");
    ASSERT_TRUE(process.spawn(engine("cat \"$2\"\n"), handed));
    std::vector<std::string> lines;
    process.follow([&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(lines, std::vector<std::string>{"{\"written\": true}"});
}

// Nothing of Kestrin's reaches the engine but its output and its
// configuration, nor its watcher but what it hands on and their socket:
// descriptors this process holds without close-on-exec, at the lowest free
// numbers (just above the engine's own), are neither's. A watcher holding
// another engine's socket would keep that one's end from ever closing.
TEST_F(EngineProcessTest, TheEngineAndItsWatcherHoldNoOtherDescriptorOfKestrins) {
    const auto plantedFile = env.root() / "planted";
    writeText(plantedFile, "");
    const FileDescriptor planted(::open(plantedFile.c_str(), O_RDONLY));
    std::vector<FileDescriptor> copies;
    for (int i = 0; i < 6; ++i) copies.emplace_back(::fcntl(planted.get(), F_DUPFD, 3));
    EngineProcess process;
    ASSERT_TRUE(process.spawn(engine("echo started\nexec sleep 30\n"), configuration()));
    ASSERT_TRUE(process.waitForLine("started", std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                    [](const std::string&) {}));
    std::ifstream stat("/proc/" + std::to_string(process.pid()) + "/stat");
    std::string pid, name, state;
    pid_t watcher = 0;
    ASSERT_TRUE(stat >> pid >> name >> state >> watcher);
    ASSERT_EQ(readText("/proc/" + std::to_string(watcher) + "/comm"), std::string(EngineWatcher::name) + "\n");
    std::vector<std::string> held;
    for (const pid_t holder : {process.pid(), watcher}) {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(holder) + "/fd")) {
            std::error_code gone;
            if (std::filesystem::read_symlink(entry.path(), gone) == plantedFile)
                held.push_back(std::to_string(holder) + ": " + entry.path().filename().string());
        }
    }
    EXPECT_EQ(held, std::vector<std::string>{});
}

// An engine that is not there, or cannot be run, is known at the spawn, not
// from an exit status 127 later.
TEST_F(EngineProcessTest, AMissingOrUnrunnableEngineFailsTheSpawnSayingWhy) {
    const auto notRunnable = env.root() / "not-runnable";
    writeText(notRunnable, "#!/bin/sh\n");
    std::filesystem::permissions(notRunnable, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::pair<std::filesystem::path, int> cases[] = {{env.root() / "no-such-v2ray", ENOENT},
                                                            {notRunnable, EACCES}};
    for (const auto& [program, error] : cases) {
        SCOPED_TRACE(program.string());
        EngineProcess process;
        EXPECT_FALSE(process.spawn(program, configuration()));
        EXPECT_EQ(process.spawnError(), error);
        EXPECT_EQ(process.pid(), -1);
    }
}

}  // namespace

namespace {
// The engine's own lines (v2ray 4.34) for the check's connection, as the lab
// made them, and what a person is told.
TEST(EngineFailureTest, TheEnginesVerdictNamesTheCause) {
    const std::string prefix = "2026/12/15 05:30:43 [Info] [2606799955] v2ray.com/core/app/proxyman/outbound: "
                               "failed to process outbound traffic > v2ray.com/core/proxy/vless/outbound: ";
    struct Case {
        const char* name;
        std::optional<std::string> verdict;
        const char* checkFailure;
        const char* told;
    };
    const Case cases[] = {
        {"certificate",
         prefix + "connection ends > v2ray.com/core/proxy/vless/outbound: failed to decode response header > "
                  "v2ray.com/core/proxy/vless/encoding: failed to read response version > x509: certificate signed by "
                  "unknown authority",
         "the server closed the connection without an answer",
         "The server s:1 failed the certificate check: its certificate is not one the profile trusts (x509: "
         "certificate signed by unknown authority)."},
        {"no TLS on the other side",
         prefix + "connection ends > tls: first record does not look like a TLS handshake",
         "the server closed the connection without an answer",
         "The server s:1 did not complete TLS (tls: first record does not look like a TLS handshake)."},
        {"id", prefix + "connection ends > v2ray.com/core/proxy/vless/outbound: failed to decode response header > "
                        "v2ray.com/core/proxy/vless/encoding: failed to read response version > EOF",
         "the server closed the connection without an answer",
         "The server s:1 refused the profile's id: it closed the connection without an answer (EOF)."},
        {"unreachable",
         prefix + "failed to find an available destination > v2ray.com/core/common/retry: [dial tcp 198.51.100.1:8444: "
                  "connect: connection refused] > v2ray.com/core/common/retry: all retry attempts failed",
         "the server closed the connection without an answer",
         "The server s:1 cannot be reached (dial tcp 198.51.100.1:8444: connect: connection refused)."},
        {"unreachable at an IPv6 address",
         prefix + "failed to find an available destination > v2ray.com/core/common/retry: [dial tcp [::1]:8443: "
                  "connect: connection refused] > v2ray.com/core/common/retry: all retry attempts failed",
         "the server closed the connection without an answer",
         "The server s:1 cannot be reached (dial tcp [::1]:8443: connect: connection refused)."},
        {"a redirect that refused the check", std::nullopt,
         "the redirect did not take the check's connection to the engine: Connection refused",
         "The firewall's redirect does not carry the device's traffic to the engine (the redirect did not take the "
         "check's connection to the engine: Connection refused)."},
        {"silence until the deadline", std::nullopt, "no answer through the server in time",
         "The server s:1 cannot be reached: no answer through the server in time."},
        {"something else", prefix + "connection ends > io: read/write on closed pipe",
         "the server closed the connection without an answer",
         "The server s:1 did not carry the tunnel (the server closed the connection without an answer); the engine "
         "said: io: read/write on closed pipe."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.verdict) {
            EXPECT_TRUE(EngineFailure::isVerdict(*c.verdict));
        }
        EXPECT_EQ(EngineFailure::checkFailed("s:1", c.verdict, c.checkFailure), c.told);
    }
    EXPECT_FALSE(EngineFailure::isVerdict("2026/12/15 05:30:42 [Warning] v2ray.com/core: V2Ray 4.34.0 started"));
    EXPECT_EQ(EngineFailure::notRun("/usr/bin/v2ray", ENOENT),
              "The VLESS tunnel needs Debian's v2ray (4.34), which is not installed (/usr/bin/v2ray does not exist).");
    EXPECT_EQ(EngineFailure::notRun("/opt/v2ray", EACCES), "The engine /opt/v2ray could not be run (Permission denied).");
}
}  // namespace
