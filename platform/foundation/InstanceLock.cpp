#include "foundation/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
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
            return name + " has other names (hard links); remove it";
        case ENOTDIR:
            return "a folder on the way to " + name + " is a link or no folder";
        default:
            return name + " cannot be opened: " + std::strerror(error);
    }
}
}  // namespace

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file, std::string* problem) {
    if (problem) problem->clear();
    auto fd = DataFile::open(file, O_RDWR | O_CREAT);
    if (!fd) {
        if (problem) *problem = whyNotOpened(file, errno);
        return nullptr;
    }
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (problem && errno != EWOULDBLOCK) *problem = "cannot lock " + file.string() + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd.release()));
}

InstanceLock::~InstanceLock() { ::close(fd_); }
