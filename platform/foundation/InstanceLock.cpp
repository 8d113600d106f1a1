#include "foundation/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "foundation/DataFile.h"

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& file) {
    auto fd = DataFile::open(file, O_RDWR | O_CREAT);
    if (!fd) return nullptr;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd.release()));
}

InstanceLock::~InstanceLock() { ::close(fd_); }
