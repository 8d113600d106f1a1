// What a run of the tunnel host leaves in the app group's folder when the app
// crashes, and what the next start ends of it: only the openvpn that run
// started, whatever a pid file planted there names.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "foundation/FileDescriptor.h"
#include "foundation/Paths.h"
#include "foundation/Subprocess.h"
#include "openvpn/RunFiles.h"
#include "support/RetryOnChanges.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "WaitingOpenVPN.h"

namespace {
namespace fs = std::filesystem;
using OpenVPN::RunFiles;

class RunFilesTest : public CorvelTest {
protected:
    // A pid file as a run writes it: openvpn's process id and start time.
    void pidFile(const std::string& stem, pid_t openvpn) {
        writeText(folder / (stem + ".pid"), std::to_string(openvpn) + " " + Subprocess::startTime(openvpn) + "\n");
    }
    std::vector<std::string> namesStartingWith(const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename());
        return names;
    }

    fs::path folder = Paths::appGroup("group.com.zuraruvov.team");
};

TEST_F(RunFilesTest, ACrashedRunsOpenVPNIsEndedAndNoOtherProcessAPidFileNames) {
    fs::create_directories(folder);
    const fs::path elsewhere = env.root() / "elsewhere";
    fs::create_directories(elsewhere);
    // The app of those runs: a process that ran and was reaped.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string crashed = "ovpn-" + std::to_string(gone) + "-";

    WaitingOpenVPN leftOver(folder, crashed + "aaaaaa");
    // Another openvpn of the user's, and one given the leftover's names in another folder.
    WaitingOpenVPN unrelated(folder, "vpn-at-work");
    WaitingOpenVPN elsewhereNamed(elsewhere, crashed + "cccccc");
    for (auto* openvpn : {&leftOver, &unrelated, &elsewhereNamed}) ASSERT_TRUE(openvpn->waits());
    pidFile(crashed + "aaaaaa", leftOver.pid());
    pidFile(crashed + "bbbbbb", unrelated.pid());
    pidFile(crashed + "cccccc", elsewhereNamed.pid());

    RunFiles::removeLeftovers(folder);
    EXPECT_TRUE(leftOver.ends()) << "the crashed run's openvpn runs on";
    EXPECT_TRUE(unrelated.answers()) << "an openvpn that is no run's was killed";
    EXPECT_TRUE(elsewhereNamed.answers()) << "an openvpn of another folder was killed";
    EXPECT_EQ(namesStartingWith(crashed), std::vector<std::string>{});
    EXPECT_EQ(namesStartingWith("vpn-at-work").size(), 2u) << "files of no run were removed";
}

}  // namespace
