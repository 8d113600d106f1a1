/*
 * Writes a file atomically with the given permissions: the bytes go to a unique temporary file
 * beside the target, are synced to disk and then renamed over the target, so readers see either
 * the old or the new contents whole, and on any failure the temporary file is removed.
 */
#include "service/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/DataFile.h"

namespace PrivateFile {

bool write(const std::filesystem::path& file, std::string_view bytes, unsigned permissions) {
    std::error_code error;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    std::string temporary = file.string() + ".XXXXXX";
    // mkostemp replaces XXXXXX with a unique suffix and creates the file exclusively; fchmod then
    // sets the permissions before any data is written.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::fchmod(fd, permissions) == 0 && DataFile::writeAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && std::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace PrivateFile
