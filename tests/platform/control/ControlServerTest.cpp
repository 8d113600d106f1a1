#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <thread>

#include "FakeControlTarget.h"
#include "control/ControlClient.h"
#include "control/ControlServer.h"
#include "control/UnixSocket.h"
#include "support/HungUp.h"
#include "support/TestEnvironment.h"

namespace {
using nlohmann::json;

class ControlServerTest : public CorvelTest {
protected:
    std::shared_ptr<FakeControlTarget> target = std::make_shared<FakeControlTarget>();
    ControlServer server{target};

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server.start(&error)) << error;
    }

    static constexpr int promptly = 5000;  // real milliseconds for what happens at once

    // A request on its way: its client blocks for the answer on a thread of its own.
    struct InFlight {
        std::optional<json> reply;
        std::atomic<bool> done{false};
        std::thread asker;
        ~InFlight() {
            if (asker.joinable()) asker.join();
        }
    };
    static std::unique_ptr<InFlight> send(ControlClient& client, const std::string& line) {
        auto request = std::make_unique<InFlight>();
        request->asker = std::thread([&client, line, request = request.get()] {
            request->reply = client.requestLine(line, 10);
            request->done = true;
        });
        return request;
    }
    // This thread runs the main queue until the request is answered.
    std::optional<json> answer(InFlight& request) {
        env.scheduler().waitUntil([&] { return request.done.load(); }, 15);
        request.asker.join();
        return request.reply;
    }
    std::optional<json> ask(ControlClient& client, const std::string& line) { return answer(*send(client, line)); }
};

TEST_F(ControlServerTest, AnswersOurOwnUserThroughAPrivateSocket) {
    EXPECT_EQ(server.socketPath(), env.root() / "control.sock");
    struct stat info {};
    ASSERT_EQ(::stat(server.socketPath().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    ControlClient client;
    auto reply = ask(client, R"({"cmd":"dump"})");
    ASSERT_TRUE(reply) << client.lastError();
    EXPECT_EQ((*reply)["text"], target->screen);
    EXPECT_EQ(ask(client, R"({"cmd":"tap","id":"connectButton"})"), json({{"ok", true}}));
    EXPECT_EQ(target->taps, std::vector<std::string>{"connectButton"});
}

TEST_F(ControlServerTest, MalformedLinesGetAnErrorAndServingGoesOn) {
    ControlClient client;
    auto refused = ask(client, "{\"cmd\": ");
    ASSERT_TRUE(refused) << client.lastError();
    EXPECT_EQ((*refused)["ok"], false);

    EXPECT_EQ((*ask(client, R"({"cmd":"tap","id":"connectButton"})"))["ok"], true) << "same connection still served";
    ControlClient another;
    EXPECT_EQ((*ask(another, R"({"cmd":"dump"})"))["ok"], true) << "new connections still served";
}

TEST_F(ControlServerTest, OversizedRequestEndsItsConnectionOnly) {
    // The server may hang up before all of it is sent, so the refusal itself
    // may or may not be read; either way that connection ends.
    const int fd = UnixSocket::connectTo(server.socketPath());
    ASSERT_GE(fd, 0);
    UnixSocket::sendLine(fd, std::string(ControlServer::maxRequestBytes + 10, 'x'));
    std::string received;
    char chunk[256];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) received.append(chunk, static_cast<size_t>(n));
    ::close(fd);
    if (!received.empty()) {
        EXPECT_EQ(json::parse(received)["ok"], false);
    }
    ControlClient another;
    EXPECT_EQ((*ask(another, R"({"cmd":"dump"})"))["ok"], true);
}

TEST_F(ControlServerTest, OnlyOneServerPerSocketAndStopRemovesIt) {
    ControlServer second{target};
    std::string error;
    EXPECT_FALSE(second.start(&error));
    EXPECT_NE(error.find("already listens"), std::string::npos) << error;

    server.stop();
    EXPECT_FALSE(std::filesystem::exists(server.socketPath()));
    ControlClient client;
    EXPECT_FALSE(client.connect());
}

TEST_F(ControlServerTest, StaleSocketIsReplacedButOtherFilesAreLeftAlone) {
    server.stop();
    // A socket file that nobody listens on any more.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = UnixSocket::address(server.socketPath());
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)), 0);
    ::close(stale);
    ASSERT_TRUE(server.start());
    server.stop();

    std::ofstream(server.socketPath()) << "not a socket";
    EXPECT_FALSE(server.start());
    EXPECT_TRUE(std::filesystem::is_regular_file(server.socketPath()));
}

TEST_F(ControlServerTest, NestingPastTheLimitIsRefusedAndServingGoesOn) {
    // One line under the size limit, nested far past what a conversion may recurse.
    const size_t depth = 400000;
    const std::string line = R"({"cmd":"push","payload":{"d":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
    ASSERT_LT(line.size(), ControlServer::maxRequestBytes);
    ControlClient client;
    auto refused = ask(client, line);
    ASSERT_TRUE(refused) << client.lastError();
    EXPECT_EQ((*refused)["ok"], false);
    EXPECT_TRUE(target->pushes.empty());
    EXPECT_EQ((*ask(client, R"({"cmd":"dump"})"))["ok"], true);
}

TEST_F(ControlServerTest, IdleConnectionsAreClosedAndFreeTheirSlots) {
    std::vector<std::unique_ptr<ControlClient>> idle;
    for (size_t i = 0; i < 3; ++i) {
        idle.push_back(std::make_unique<ControlClient>());
        ASSERT_TRUE(ask(*idle.back(), R"({"cmd":"dump"})")) << idle.back()->lastError();
    }
    const size_t watches = env.scheduler().pendingCount();
    const int silent = UnixSocket::connectTo(server.socketPath());
    ASSERT_GE(silent, 0);
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > watches; }, 15)) << "taken and watched";

    env.advance(ControlServer::idleTimeout - 1);
    EXPECT_FALSE(hungUp(silent, 0)) << "not idle for long enough yet";
    env.advance(1);
    EXPECT_TRUE(hungUp(silent, promptly));
    ::close(silent);
    // A client whose connection was closed meanwhile simply connects again.
    EXPECT_TRUE(ask(*idle.front(), R"({"cmd":"dump"})")) << idle.front()->lastError();
}

// Sixteen silent clients once held every slot for a minute, and every other
// client was turned away: the newest is served at once, and the connection
// idle the longest makes room; one waiting for its answer is passed over,
// and once answered it counts from its answer, not from when it came.
TEST_F(ControlServerTest, PastTheCapTheLongestIdleConnectionMakesRoomForTheNewest) {
    constexpr size_t cap = 16;
    target->screen = "loading";
    ControlClient waiting;
    auto wait = send(waiting, R"({"cmd":"wait","for":"ready","timeout":100})");
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 1; }, 15)) << "the wait is on the main queue";

    std::vector<int> silent;
    for (size_t i = 0; i + 1 < cap; ++i) {
        silent.push_back(UnixSocket::connectTo(server.socketPath()));
        ASSERT_GE(silent.back(), 0);
    }
    ControlClient newest;
    auto reply = ask(newest, R"({"cmd":"dump"})");
    ASSERT_TRUE(reply) << newest.lastError();
    EXPECT_EQ((*reply)["ok"], true);
    EXPECT_TRUE(hungUp(silent[0], promptly)) << "the longest idle made room";
    for (size_t i = 1; i < silent.size(); ++i) EXPECT_FALSE(hungUp(silent[i], 0)) << i;

    ControlClient another;
    EXPECT_TRUE(ask(another, R"({"cmd":"dump"})")) << another.lastError();
    EXPECT_TRUE(hungUp(silent[1], promptly));
    EXPECT_FALSE(hungUp(silent[2], 0));

    target->screen = "ready";
    env.advance(ControlDispatcher::waitPollInterval);
    const auto waited = answer(*wait);
    ASSERT_TRUE(waited) << "the waiting client kept its connection: " << waiting.lastError();
    EXPECT_EQ((*waited)["ok"], true);

    // Answered, the first connection is the most recently active: the next
    // newcomer's room comes from a silent one.
    ControlClient last;
    EXPECT_TRUE(ask(last, R"({"cmd":"dump"})")) << last.lastError();
    EXPECT_TRUE(hungUp(silent[2], promptly)) << "a silent client, not the one just answered, made room";
    EXPECT_FALSE(hungUp(silent[3], 0));
    for (int fd : silent) ::close(fd);
}

TEST_F(ControlServerTest, ABusyConnectionIsNotIdle) {
    target->screen = "loading";
    ControlClient client;
    auto wait = send(client, R"({"cmd":"wait","for":"ready","timeout":100})");
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 1; }, 15));
    env.advance(ControlServer::idleTimeout + 1);
    target->screen = "ready";
    env.advance(ControlDispatcher::waitPollInterval);
    const auto reply = answer(*wait);
    ASSERT_TRUE(reply) << client.lastError();
    EXPECT_EQ((*reply)["ok"], true);
}

TEST_F(ControlServerTest, AnEndlessWaitIsCutShortAndAnswered) {
    ControlClient client;
    auto wait = send(client, R"({"cmd":"wait","for":"never shown","timeout":1e308})");
    // Once the wait is on the main queue, its longest allowed time passes.
    ASSERT_TRUE(env.scheduler().waitUntil([&] { return env.scheduler().pendingCount() > 1; }, 15));
    env.advance(ControlDispatcher::maxWaitTimeout + 1);
    const auto reply = answer(*wait);
    ASSERT_TRUE(reply) << client.lastError();
    EXPECT_EQ((*reply)["ok"], false);
    EXPECT_NE((*reply)["error"].get<std::string>().find("timed out"), std::string::npos);
}

// The app stops the server as soon as the main loop has answered "quit";
// the answer must still reach the client.
TEST_F(ControlServerTest, QuitIsAnsweredBeforeTheServerCloses) {
    struct StoppingTarget : FakeControlTarget {
        ControlServer* server = nullptr;
        void quit() override {
            FakeControlTarget::quit();
            server->stop();
        }
    };
    server.stop();
    for (int run = 0; run < 20; ++run) {
        auto stopping = std::make_shared<StoppingTarget>();
        ControlServer quitting{stopping};
        stopping->server = &quitting;
        ASSERT_TRUE(quitting.start());
        ControlClient client;
        auto reply = ask(client, R"({"cmd":"quit"})");
        ASSERT_TRUE(reply) << "run " << run << ": " << client.lastError();
        EXPECT_EQ((*reply)["ok"], true);
        EXPECT_EQ(stopping->quits, 1);
    }
}

// The socket is private, so another user cannot even reach it; to see the
// server's own check, this case opens the way and knocks as another user.
TEST_F(ControlServerTest, RefusesPeersOfAnotherUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    // In the case's folder, which another user may pass through.
    const std::filesystem::path open = env.root().string() + "-open";
    std::filesystem::create_directories(open);
    ::chmod(open.c_str(), 0755);
    ControlServer exposed{target, open / "c.sock"};
    ASSERT_TRUE(exposed.start());
    ::chmod(exposed.socketPath().c_str(), 0666);

    pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int fd = UnixSocket::connectTo(exposed.socketPath());
        if (fd < 0) ::_exit(4);
        UnixSocket::sendLine(fd, R"({"cmd":"dump"})");
        char byte;
        // Hung up (or reset, as our request went unread) without an answer.
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 5);
    }
    int status = 0;
    // Keep the main queue running in case a request slipped through.
    env.scheduler().waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 15);
    exposed.stop();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
