// A crashed run's pid file whose start time is not that of the process it
// names: the id may since belong to another process, even an openvpn the
// run's names fit, so nothing is ended on its word.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "openvpn/RunFiles.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "WaitingOpenVPN.h"

namespace {
class RunFilesStartTimeTest : public CorvelTest {};

TEST_F(RunFilesStartTimeTest, AnOpenVPNStartedAtAnotherTimeThanThePidFileSaysRunsOn) {
    const auto folder = Paths::appGroup("group.com.zuraruvov.team");
    std::filesystem::create_directories(folder);
    // The app of that run: a process that ran and was reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stem = "ovpn-" + std::to_string(gone) + "-aaaaaa";

    WaitingOpenVPN openvpn(folder, stem);
    ASSERT_TRUE(openvpn.waits());
    const std::string started = Subprocess::startTime(openvpn.pid());
    ASSERT_FALSE(started.empty());
    writeText(folder / (stem + ".pid"), std::to_string(openvpn.pid()) + " " + std::to_string(std::stoull(started) + 1) + "\n");
    // Held from before: the run's socket name goes with its other files.
    const auto client = openvpn.greeted();
    ASSERT_TRUE(client);

    OpenVPN::RunFiles::removeLeftovers(folder);
    EXPECT_FALSE(std::filesystem::exists(folder / (stem + ".pid"))) << "the crashed run's files go all the same";
    // A killed openvpn runs no more code: had it been signalled, no answer would come.
    const std::string ask = "pid\n";
    ASSERT_EQ(::send(client.get(), ask.data(), ask.size(), MSG_NOSIGNAL), static_cast<ssize_t>(ask.size()));
    std::string heard;
    pollfd answer{client.get(), POLLIN, 0};
    char text[256];
    // What is left of its greeting comes first.
    const std::string answered = "SUCCESS: pid=" + std::to_string(openvpn.pid());
    while (heard.find(answered) == std::string::npos && ::poll(&answer, 1, 20000) == 1) {
        const ssize_t got = ::recv(client.get(), text, sizeof text, 0);
        if (got <= 0) break;
        heard.append(text, static_cast<std::size_t>(got));
    }
    EXPECT_NE(heard.find(answered), std::string::npos) << "an openvpn the pid file's start time does not name was ended: " << heard;
}
}  // namespace
