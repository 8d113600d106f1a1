// Debian's openvpn as the tunnel host starts it, waiting at its management
// hold, for the tests of what a crashed run leaves behind.
#pragma once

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
#include <filesystem>
#include <string>

#include "foundation/FileDescriptor.h"
#include "foundation/Subprocess.h"
#include "support/RetryOnChanges.h"
#include "support/TextFiles.h"

// Debian's openvpn started as the tunnel host starts it, on files named
// after stem in folder, handed over as its descriptor 3, and held there by
// its management hold; killed when the object goes.
class WaitingOpenVPN {
public:
    WaitingOpenVPN(const std::filesystem::path& folder, const std::string& stem) : folder_(folder), stem_(stem) {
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
    bool answers() const { return greeted().valid(); }
    // A client its management interface greeted, still connected; invalid when none was.
    FileDescriptor greeted() const {
        FileDescriptor client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder_ / (stem_ + ".sock")).string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
        pollfd greeting{client.get(), POLLIN, 0};
        char text[64] = {};
        if (::poll(&greeting, 1, 20000) != 1 || ::recv(client.get(), text, sizeof text - 1, 0) <= 0 ||
            std::strncmp(text, ">INFO:", 6) != 0)
            return {};
        return client;
    }
    bool ends() const {
        pollfd exit{exitNotice_.get(), POLLIN, 0};
        return ::poll(&exit, 1, 20000) == 1;
    }

private:
    std::filesystem::path folder_;
    std::string stem_;
    pid_t pid_ = -1;
    FileDescriptor exitNotice_;
};
