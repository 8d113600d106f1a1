#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/FileDescriptor.h"

// A log file under the data root that several writers append whole lines to,
// each through a descriptor of its own and maybe from other processes, and
// that one of them now and then cuts back to its newest lines. The cut writes
// those lines into a new file and renames it over the name, so a process
// killed at any moment leaves the old file or the new one, both of whole
// lines in order. It holds the file's exclusive lock (flock) meanwhile; an
// append holds the shared one, and one that finds its file replaced follows
// the name first, so no line lands in a file already cut away. Opened as
// DataFile opens files: through the walked folder, never through a link, a
// second name, a FIFO or a device. One object serves one thread at a time.
class SharedLogFile {
public:
    // Created (0600) when missing.
    explicit SharedLogFile(const std::filesystem::path& file);

    bool isOpen() const { return fd_.valid(); }
    // text, whole lines, in one write at the end of the file at the name now.
    bool append(std::string_view text);
    // Once the file holds more than over bytes, it is replaced by its newest
    // whole lines, at most keep bytes; one whose last line is torn loses that line.
    void keepNewest(std::size_t keep, std::size_t over);

private:
    void reopen();
    bool wantsCut(std::size_t over, std::size_t& size) const;
    // Locks (flock's operation) the file at the name, reopening it first when
    // the descriptor held no longer is that file.
    bool lock(int operation);

    FileDescriptor folder_;
    std::string name_;
    FileDescriptor fd_;
};
