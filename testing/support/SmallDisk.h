#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

// A small tmpfs over a folder, to run out of space on purpose. It is mounted
// in a mount namespace of the calling thread's own (unshare), so neither the
// machine nor another test sees it; threads and processes this thread starts
// afterwards see it too, those started before do not. What the folder held is
// hidden while the disk is mounted, and it is unmounted when the object goes.
class SmallDisk {
public:
    explicit SmallDisk(const std::filesystem::path& folder, std::size_t bytes = 1024 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    // False when the system does not let this process mount (the case then
    // skips); why() says what failed.
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }

    // Takes every free block with one file, so any write of a byte fails with
    // ENOSPC; empty files can still be made. emptyAgain() gives it all back.
    void fill();
    void emptyAgain();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string why_;
};
