#pragma once

#include <filesystem>
#include <memory>
#include <string>

// Keeps a second copy of a program off the same data: an exclusive lock on
// a file, held while the object lives and let go by the system when the
// process ends in any way (kill -9 included). Programs the holder starts do
// not inherit it.
class InstanceLock {
public:
    // The lock on file (created when missing, through DataFile), or null when
    // it could not be taken. problem (when given) then stays empty when
    // another process holds the lock, else it says what is wrong with the
    // file (a link, a FIFO, a folder...).
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file, std::string* problem = nullptr);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};
