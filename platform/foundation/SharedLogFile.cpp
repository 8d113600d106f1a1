#include "foundation/SharedLogFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/DataFile.h"

namespace {
// A cut that keeps replacing the file under an append is given up on after this many.
constexpr int followLimit = 64;

bool flockRetrying(int fd, int operation) {
    while (::flock(fd, operation) != 0)
        if (errno != EINTR) return false;
    return true;
}
}  // namespace

SharedLogFile::SharedLogFile(const std::filesystem::path& file)
    : folder_(DataFile::openFolder(file.parent_path(), true)), name_(file.filename().string()) {
    reopen();
}

void SharedLogFile::reopen() {
    if (folder_) fd_ = DataFile::open(folder_.get(), name_, O_RDWR | O_CREAT | O_APPEND);
}

bool SharedLogFile::lock(int operation) {
    for (int attempt = 0; attempt < followLimit; ++attempt) {
        if (!fd_) reopen();
        if (!fd_ || !flockRetrying(fd_.get(), operation)) return false;
        struct stat held {}, named {};
        if (::fstat(fd_.get(), &held) == 0 && held.st_nlink == 1 &&
            ::fstatat(folder_.get(), name_.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && held.st_ino == named.st_ino &&
            held.st_dev == named.st_dev)
            return true;
        // Replaced, removed or given a second name: closing drops the lock, and the name is opened again.
        fd_.reset();
    }
    return false;
}

bool SharedLogFile::append(std::string_view text) {
    if (!lock(LOCK_SH)) return false;
    const bool written = DataFile::writeAll(fd_.get(), text);
    ::flock(fd_.get(), LOCK_UN);
    return written;
}

// Whether the file held is over bytes long or its last line is torn: a
// writer killed inside its write leaves that (the kernel ends a write between
// pages for a fatal signal), and it goes before another line lands after it.
bool SharedLogFile::wantsCut(std::size_t over, std::size_t& size) const {
    struct stat info {};
    size = ::fstat(fd_.get(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
    char last = '\n';
    if (size > 0 && ::pread(fd_.get(), &last, 1, static_cast<off_t>(size - 1)) != 1) last = '\n';
    return size > over || last != '\n';
}

void SharedLogFile::keepNewest(std::size_t keep, std::size_t over) {
    // Looked at first without the lock: taking it at every line would starve
    // the other writers' appends, which wait on it.
    std::size_t size = 0;
    if (fd_ && !wantsCut(over, size)) return;
    if (!lock(LOCK_EX)) return;
    if (wantsCut(over, size)) {
        const std::size_t keeping = size > over ? keep : size;
        // One byte before the kept part too: it tells whether that part starts a line.
        const std::size_t from = size > keeping ? size - keeping - 1 : 0;
        std::string tail(size - from, '\0');
        if (::pread(fd_.get(), tail.data(), tail.size(), static_cast<off_t>(from)) == static_cast<ssize_t>(tail.size())) {
            if (from > 0) {
                const auto newline = tail.find('\n');
                tail.erase(0, newline == std::string::npos ? tail.size() : newline + 1);
            }
            const auto end = tail.rfind('\n');
            tail.resize(end == std::string::npos ? 0 : end + 1);
            if (DataFile::writeAtomically(folder_.get(), name_, tail)) {
                // The replaced file goes, and its lock with it.
                reopen();
                return;
            }
        }
    }
    ::flock(fd_.get(), LOCK_UN);
}
