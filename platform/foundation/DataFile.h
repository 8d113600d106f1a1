#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "foundation/FileDescriptor.h"

// The one way the app and the extension open a file under the data root to
// write it. The file's folder is walked from the data root one part at a
// time without following links, so it lies inside the root whatever the
// folders were replaced with; the file itself is opened with O_NOFOLLOW and
// O_NONBLOCK, and anything but a regular file is refused before a byte is
// written. A link planted at a stored path redirects no write, and a FIFO or
// a device blocks none. Missing folders are created (0700). On failure errno
// says why: EACCES outside the data root, ELOOP or ENOTDIR for a link on the
// way, EINVAL for a file that is not a regular one.
namespace DataFile {

// flags: O_WRONLY or O_RDWR, with O_CREAT, O_APPEND and O_TRUNC as needed.
// O_TRUNC empties the file only once it is known to be a regular one.
FileDescriptor open(const std::filesystem::path& file, int flags, unsigned permissions = 0600);

// Replaces file whole: a temporary file beside it, written, flushed to disk
// and renamed over it. The file gets permissions. False (the old file kept,
// no temporary left) on failure.
bool writeAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned permissions = 0600);

// Writes all of bytes, going on after interruptions; false on an error.
bool writeAll(int fd, std::string_view bytes);

// Removes, in folder and below, the temporary files of atomic writes whose
// process ended before renaming them (killed mid-write). Those of a process
// that still runs are kept. The number removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder);

}  // namespace DataFile
