#pragma once

#include <filesystem>
#include <string>

namespace OpenVPN {

// The tunnel's debug log, opened for appending as every file under the data
// root is (DataFile): never through a link, never waiting on a FIFO, only a
// regular file (0600 when it is made). Its descriptor becomes openvpn's output, so openvpn never opens a
// path of its own; the host writes its own lines beside openvpn's.
class DebugLogFile {
public:
    explicit DebugLogFile(const std::filesystem::path& file);
    ~DebugLogFile();
    DebugLogFile(const DebugLogFile&) = delete;
    DebugLogFile& operator=(const DebugLogFile&) = delete;

    // -1 when the file could not be opened or is no regular file.
    int descriptor() const { return fd_; }
    // One line with the time in front, as openvpn writes its own.
    void write(const std::string& line) const;

private:
    int fd_ = -1;
};

}  // namespace OpenVPN
