// The pieces of the engine's start that run without the engine: the ports it
// is given, the check of its answer, and how its output and end are read.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <deque>
#include <thread>

#include "brindle/EngineProbe.h"
#include "brindle/EngineProcess.h"
#include "brindle/LoopbackPorts.h"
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

TEST(LoopbackPortsTest, TheTwoInboundsNeverShareAPort) {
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picked = LoopbackPorts::pick(offering(c.offers));
        ASSERT_EQ(picked.has_value(), c.expected.has_value());
        if (picked) {
            EXPECT_EQ(std::pair(picked->transparent, picked->dns), *c.expected);
        }
    }
    const auto kernel = LoopbackPorts::pick();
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
        EXPECT_EQ(EngineProbe::query(answerer.port(), std::chrono::steady_clock::now() + std::chrono::seconds(10)), c.failure);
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
};

// A last line without its newline is still a line: delivered, and the exit
// status comes with it.
TEST_F(EngineProcessTest, TheLastLineIsDeliveredWithoutItsNewline) {
    EngineProcess process;
    ASSERT_TRUE(process.spawn(engine("printf 'first\\nlast words'\nexit 3\n"), env.root() / "unused.json"));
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
    ASSERT_TRUE(process.spawn(engine("printf 'last words'\nexit 3\n"), env.root() / "unused.json"));
    std::vector<std::string> lines;
    EXPECT_FALSE(process.waitForLine("started", std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                     [&](const std::string& line) { lines.push_back(line); }));
    EXPECT_EQ(lines, std::vector<std::string>{"last words"});
    EXPECT_TRUE(process.outputEnded());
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
        EXPECT_FALSE(process.spawn(program, env.root() / "unused.json"));
        EXPECT_EQ(process.spawnError(), error);
        EXPECT_EQ(process.pid(), -1);
    }
}

}  // namespace
