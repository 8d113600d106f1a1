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

namespace {
namespace fs = std::filesystem;
using OpenVPN::RunFiles;

// Debian's openvpn started as the tunnel host starts it, on files named
// after stem in folder, handed over as its descriptor 3, and held there by
// its management hold; killed when the object goes.
class WaitingOpenVPN {
public:
    WaitingOpenVPN(const fs::path& folder, const std::string& stem) : folder_(folder), stem_(stem) {
        writeText(folder / (stem + ".conf"), "dev null\n");
        const std::string program = Subprocess::systemProgram("openvpn");
        const std::string configuration = "/proc/self/fd/3/" + stem + ".conf";
        const std::string socket = "/proc/self/fd/3/" + stem + ".sock";
        const char* argv[] = {"openvpn",          "--config", configuration.c_str(), "--management", socket.c_str(),
                              "unix",             "--management-hold", nullptr};
        const int at = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(127);
            for (int fd = 0; fd < 3; ++fd) ::dup2(devNull, fd);
            if (at == 3)
                ::fcntl(3, F_SETFD, 0);
            else
                ::dup2(at, 3);
            ::syscall(SYS_close_range, 4, ~0U, 0);
            ::execv(program.c_str(), const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(at);
        ::close(devNull);
        exitNotice_ = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }
    ~WaitingOpenVPN() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }

    pid_t pid() const { return pid_; }
    // Once it listens on its management socket.
    bool waits() {
        return retryOnChanges(folder_, 20, [&] { return answers(); });
    }
    // Its management interface greets a client: it runs and was not killed,
    // which would leave it unable to answer.
    bool answers() const {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / (stem_ + ".sock")).string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
        pollfd greeting{client.get(), POLLIN, 0};
        char text[64] = {};
        return ::poll(&greeting, 1, 20000) == 1 && ::recv(client.get(), text, sizeof text - 1, 0) > 0 &&
               std::strncmp(text, ">INFO:", 6) == 0;
    }
    bool ends() const {
        pollfd exit{exitNotice_.get(), POLLIN, 0};
        return ::poll(&exit, 1, 20000) == 1;
    }

private:
    fs::path folder_;
    std::string stem_;
    pid_t pid_ = -1;
    FileDescriptor exitNotice_;
};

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
