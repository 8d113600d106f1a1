#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/FileDescriptor.h"

// The one way the app, the tunnel host and the extension touch a file under
// the data root. The file's folder is walked from the data root one part at a
// time without following links, so it lies inside the root whatever the
// folders were replaced with; the file itself is opened with O_NOFOLLOW and
// O_NONBLOCK, and anything but a regular file is refused before a byte is read
// or written. A file with other names (hard links, as a snapshot of the data
// root made with `cp -al` leaves) is read when it belongs to the data root's
// user (who owns its folder); opened for writing, it first gets a file of its
// own at its path (a copy, renamed over it), so nothing is ever written
// through another name. Another user's file with a second name is refused. A symbolic link planted at a stored
// path redirects no write and leaks no read, and a FIFO or a device blocks
// none. Missing folders are created (0700) where a write asks for them.
// On failure errno says why: EACCES outside the data root, ELOOP or ENOTDIR
// for a link on the way, EINVAL for a file that is not a regular one, EMLINK
// for another user's file with more than one link, EFBIG for a file over a
// read's limit or bytes over a write's.
namespace DataFile {

// flags: O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_EXCL, O_APPEND and
// O_TRUNC as needed. O_TRUNC empties the file only once it is known to be a
// regular one of its own. A file given a file of its own comes back open for
// reading and writing.
FileDescriptor open(const std::filesystem::path& file, int flags, unsigned permissions = 0600);

// Whether an open or a read failed with error for what the file itself is (a
// link, a FIFO or device, another user's file under a second name, over the
// limit): no store of the app's, to be set aside. Any other error (EMFILE,
// EIO...) says nothing about the file, which is left for a later read.
bool isRefusal(int error);

// What read found.
struct Contents {
    std::optional<std::string> bytes;  // none: not read, error says why
    int error = 0;
    // No such file (or folder on its way): a store that starts empty.
    bool missing() const { return !bytes && error == ENOENT; }
    bool refused() const { return !bytes && isRefusal(error); }
};

// The most a store file holds: writeAtomically writes no more, read takes no
// more, so whatever a store wrote reads back.
inline constexpr std::size_t sizeLimit = 16 * 1024 * 1024;

// The whole of file, opened as open does (O_RDONLY), at most limit bytes.
Contents read(const std::filesystem::path& file, std::size_t limit = sizeLimit);

// The folder (under the data root) reached by the walk, as an O_PATH
// descriptor; missing folders are created (0700) when create is set.
FileDescriptor openFolder(const std::filesystem::path& folder, bool create);

// Creates folder and the missing ones above it (0700) through the walk; false
// (errno set) when a folder on the way is a link or anything but a folder.
bool createFolder(const std::filesystem::path& folder);

// Removes file (anything but a folder) from its walked folder: the name goes,
// nothing a link names. False (errno set) when it could not; a missing file
// counts as removed.
bool remove(const std::filesystem::path& file);

// A Unix stream socket listening at path (mode 0600) in its walked folder,
// created when missing; nothing may be at path yet.
FileDescriptor listenOn(const std::filesystem::path& path, int backlog = 1);

// Folder-relative forms of the above: name (a plain name, no '/') in folder,
// the descriptor of a folder already walked (openFolder's, or a listing of
// it), checked and opened as the path forms do once their walk is done.
FileDescriptor open(int folder, const std::string& name, int flags, unsigned permissions = 0600);
Contents read(int folder, const std::string& name, std::size_t limit = sizeLimit);
bool remove(int folder, const std::string& name);
FileDescriptor listenOn(int folder, const std::string& name, int backlog = 1);
bool writeAtomically(int folder, const std::string& name, std::string_view bytes, unsigned permissions = 0600);

// Replaces file whole: a temporary file beside it, written, flushed to disk
// and renamed over it. The file gets permissions. False (the old file kept,
// no temporary left) on failure, and for more than sizeLimit bytes (EFBIG).
bool writeAtomically(const std::filesystem::path& file, std::string_view bytes, unsigned permissions = 0600);

// Writes all of bytes, going on after interruptions; false on an error.
bool writeAll(int fd, std::string_view bytes);

// Whether process pid may still be running: it answers signals, or it is
// someone else's (EPERM), which is not proof that it ended.
bool processMayRun(pid_t pid);

// Removes, in folder and below, the temporary files of atomic writes whose
// process ended before renaming them (killed mid-write). Those of a process
// that may still run are kept. The number removed.
std::size_t removeStaleTemporaries(const std::filesystem::path& folder);

// Seams for tests, not for the app: a step run between the checks on a name
// and its open, and between a socket's bind and the open of what it made (to
// swap something in, or to fail the open with the errno it answers, as a
// failing disk would; 0 goes on); a step run once a file with other names is
// copied, before the copy is renamed over its name (to put something there
// meanwhile); and the probe behind processMayRun (kill(pid, 0)'s errno, 0
// when it succeeded). Empty functions restore the real ones.
namespace testing {
void setBeforeOpen(std::function<int(int folder, const std::string& name)> step);
void setBeforeReplace(std::function<void(int folder, const std::string& name)> step);
void setSignalProbe(std::function<int(pid_t)> probe);
}  // namespace testing

}  // namespace DataFile
