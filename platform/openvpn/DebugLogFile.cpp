#include "openvpn/DebugLogFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <ctime>

#include "foundation/DataFile.h"

namespace OpenVPN {

DebugLogFile::DebugLogFile(const std::filesystem::path& file) {
    FileDescriptor opened = DataFile::open(file, O_WRONLY | O_CREAT | O_APPEND);
    if (!opened.valid()) return;
    // A regular file: writes need not be non-blocking, and openvpn expects them not to be.
    ::fcntl(opened.get(), F_SETFL, O_APPEND);
    fd_ = opened.release();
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
