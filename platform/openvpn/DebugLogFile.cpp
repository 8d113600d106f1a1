#include "openvpn/DebugLogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

namespace OpenVPN {

DebugLogFile::DebugLogFile(const std::filesystem::path& file) {
    // O_NONBLOCK: a FIFO planted at the path cannot make the open wait.
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info{};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return;
    }
    // A regular file: writes need not be non-blocking, and openvpn expects them not to be.
    ::fcntl(fd, F_SETFL, O_APPEND);
    fd_ = fd;
}

DebugLogFile::~DebugLogFile() {
    if (fd_ >= 0) ::close(fd_);
}

void DebugLogFile::write(const std::string& line) const {
    if (fd_ < 0) return;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[32];
    const size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
    // One write, so a line never mixes with openvpn's.
    const std::string text = std::string(stamp, length) + line + "\n";
    [[maybe_unused]] const auto ignored = ::write(fd_, text.data(), text.size());
}

}  // namespace OpenVPN
