#pragma once

#include <filesystem>
#include <memory>

// Keeps a second copy of a program off the same data: an exclusive lock on
// a file, held while the object lives and let go by the system when the
// process ends in any way (kill -9 included). Programs the holder starts do
// not inherit it.
class InstanceLock {
public:
    // The lock on file (created when missing), or null when another process holds it.
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& file);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_;
};
