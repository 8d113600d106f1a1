#include "foundation/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/DataFile.h"

namespace {
std::string whyNotOpened(const std::filesystem::path& file, int error) {
    const std::string name = file.string();
    switch (error) {
        case ELOOP:
            return name + " is a symbolic link; remove it";
        case EINVAL:
            return name + " is not a regular file (a folder, a FIFO or a device); remove it";
        case EMLINK:
            return name + " is another user's file with other names (hard links); remove it";
        case ENOTDIR:
            return "a folder on the way to " + name + " is a link or no folder";
        default:
            return name + " cannot be opened: " + std::strerror(error);
    }
}
}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, std::string* problem) {
    if (problem) problem->clear();
    // Opened for reading: locking writes nothing, whatever other names the file has.
    auto fd = DataFile::open(file, O_RDONLY | O_CREAT);
    if (!fd) {
        if (problem) *problem = whyNotOpened(file, errno);
        return nullptr;
    }
    auto lock = [&](const FileDescriptor& one) {
        if (::flock(one.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (problem && errno != EWOULDBLOCK) *problem = "cannot lock " + file.string() + ": " + std::strerror(errno);
        return false;
    };
    if (!lock(fd)) return nullptr;
    // A second name (a snapshot of the data root) keeps the file it shares;
    // the lock moves to a file of its own, which a start racing this one
    // finds either locked or first.
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_nlink > 1) {
        auto own = DataFile::open(file, O_WRONLY);
        if (!own) {
            if (problem) *problem = whyNotOpened(file, errno);
            return nullptr;
        }
        if (!lock(own)) return nullptr;
        fd = std::move(own);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd.release()));
}

InstanceLock::~InstanceLock() { ::close(fd_); }
