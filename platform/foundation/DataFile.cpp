#include "foundation/DataFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <mutex>
#include <optional>

#include "foundation/Paths.h"
#include "foundation/ProcessExit.h"

namespace fs = std::filesystem;

namespace {
constexpr std::string_view temporaryMark = ".tmp.";

struct Seams {
    std::mutex mutex;
    std::function<int(int, const std::string&)> beforeOpen;
    std::function<int(pid_t)> signalProbe;
};

Seams& seams() {
    static auto& instance = *new Seams;
    return instance;
}

// The errno the test's step fails the open of name with, 0 to go on.
int runBeforeOpen(int folder, const std::string& name) {
    std::function<int(int, const std::string&)> step;
    {
        std::lock_guard lock(seams().mutex);
        step = seams().beforeOpen;
    }
    return step ? step(folder, name) : 0;
}

// folder below root, as parts to walk; none when it lies outside.
std::optional<fs::path> below(const fs::path& folder, const fs::path& root) {
    const fs::path relative = fs::absolute(folder).lexically_normal().lexically_relative(fs::absolute(root).lexically_normal());
    if (relative.empty()) return std::nullopt;  // another root altogether
    if (*relative.begin() == "..") return std::nullopt;
    return relative;
}

// The last part of file's path when it can name a file in a folder, else none (errno EINVAL).
std::optional<std::string> fileName(const fs::path& file) {
    auto name = file.filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    return name;
}

// name when it is a plain name in a folder, else none (errno EINVAL).
std::optional<std::string> plainName(const std::string& name) {
    if (name.find('/') != std::string::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    return fileName(name);
}

// Why what fstatat found at a name in folder may not be opened, 0 when it may.
int refusal(int folder, const struct stat& info) {
    if (S_ISLNK(info.st_mode)) return ELOOP;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    if (info.st_nlink > 1) {
        // Another user's file linked in (root's, for Kestrin, which runs as
        // root on the app's folders): neither its bytes nor its writes are the
        // app's. The data root's user owns the folders the walk reaches.
        struct stat owner {};
        if (::fstat(folder, &owner) != 0 || owner.st_uid != info.st_uid) return EMLINK;
    }
    return 0;
}

// ".<name>.tmp.<pid>.<n>": unique among this process's writes, and known by
// removeStaleTemporaries once its writer died.
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned long long> counter{0};
    // Built by appending: gcc's -O3 flags the chain of + as an overlapping copy.
    std::string temporary = ".";
    temporary += name;
    temporary += temporaryMark;
    temporary += std::to_string(::getpid());
    temporary += '.';
    temporary += std::to_string(counter.fetch_add(1));
    return temporary;
}

// All of from's bytes into to, both from offset 0, neither offset moved;
// the kernel copies them.
bool copyBytes(int from, int to) {
    loff_t in = 0, out = 0;
    for (;;) {
        const ssize_t copied = ::copy_file_range(from, &in, to, &out, 1 << 20, 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied <= 0) return copied == 0;
    }
}

// Gives name, a file (described by info, open as shared) with other names, a
// file of its own: its bytes (none when truncating) copied into a temporary
// file beside it, renamed over name. The other names keep the old file and
// its bytes. The copy, open for reading and writing at offset 0.
FileDescriptor ownCopy(int folder, const std::string& name, const FileDescriptor& shared, const struct stat& info, bool truncate) {
    // Read through its own descriptor: shared may be open for writing only.
    FileDescriptor source(::open(("/proc/self/fd/" + std::to_string(shared.get())).c_str(), O_RDONLY | O_CLOEXEC));
    if (!truncate && !source) return {};
    const std::string temporary = temporaryName(name);
    const unsigned mode = info.st_mode & 0777;
    FileDescriptor copy(::openat(folder, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!copy) return {};
    bool ok = ::fchmod(copy.get(), mode) == 0 && (truncate || copyBytes(source.get(), copy.get())) && ::fsync(copy.get()) == 0;
    // Only the file copied is replaced; anything put at name since is left to the next open.
    struct stat now {};
    if (ok && (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != info.st_ino || now.st_dev != info.st_dev)) {
        errno = EAGAIN;
        ok = false;
    }
    ok = ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok) {
        const int error = errno;
        ::unlinkat(folder, temporary.c_str(), 0);
        errno = error;
        return {};
    }
    return copy;
}

// Opens name in folder with O_NOFOLLOW and keeps it only when it is a regular
// file; one with other names is given a file of its own before it is written.
FileDescriptor openRegular(int folder, const std::string& name, int flags, unsigned permissions) {
    // A device or FIFO already there is not even opened: opening some has effects of its own.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (const int error = refusal(folder, info)) {
            errno = error;
            return {};
        }
    }
    if (const int fault = runBeforeOpen(folder, name)) {
        errno = fault;
        return {};
    }
    const bool truncate = flags & O_TRUNC;
    FileDescriptor fd(::openat(folder, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, permissions & 07777));
    if (!fd) return {};
    // Checked again on what was opened: something may have been put there in between.
    if (::fstat(fd.get(), &info) != 0) return {};
    if (const int error = refusal(folder, info)) {
        errno = error;
        return {};
    }
    if ((flags & O_ACCMODE) != O_RDONLY && info.st_nlink > 1) {
        fd = ownCopy(folder, name, fd, info, truncate);
        if (!fd) return {};
    }
    ::fcntl(fd.get(), F_SETFL, (::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK) | (flags & O_APPEND));
    if (truncate && ::ftruncate(fd.get(), 0) != 0) return {};
    return fd;
}

// ".<name>.tmp.<pid>.<n>": the pid of the process writing it, or none.
std::optional<pid_t> temporaryOwner(const std::string& name) {
    if (name.size() < 2 || name.front() != '.') return std::nullopt;
    const auto mark = name.rfind(temporaryMark);
    if (mark == std::string::npos || mark == 0) return std::nullopt;
    const auto pidStart = mark + temporaryMark.size();
    const auto dot = name.find('.', pidStart);
    if (dot == std::string::npos) return std::nullopt;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data() + pidStart, name.data() + dot, pid);
    if (error != std::errc() || end != name.data() + dot || pid <= 0) return std::nullopt;
    std::uint64_t counter = 0;
    auto [counterEnd, counterError] = std::from_chars(name.data() + dot + 1, name.data() + name.size(), counter);
    if (counterError != std::errc() || counterEnd != name.data() + name.size()) return std::nullopt;
    return pid;
}
}  // namespace

namespace DataFile {

bool isRefusal(int error) { return error == ELOOP || error == EINVAL || error == EMLINK || error == EFBIG; }

// Walks from the data root without following links; the root itself may be reached through links.
FileDescriptor openFolder(const fs::path& folder, bool create) {
    const fs::path root = Paths::dataRoot();
    auto relative = below(folder, root);
    std::error_code error;
    if (!relative) {
        // A caller may hold the folder's real path while the root is named through a link.
        const auto real = fs::canonical(root, error);
        if (!error) relative = below(folder, real);
    }
    if (!relative) {
        errno = EACCES;
        return {};
    }
    FileDescriptor current(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : *relative) {
        if (!current) break;
        if (part == ".") continue;
        const int flags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.get(), part.c_str(), flags);
        if (next < 0 && errno == ENOENT && create && ::mkdirat(current.get(), part.c_str(), 0700) == 0)
            next = ::openat(current.get(), part.c_str(), flags);
        current = FileDescriptor(next);
    }
    return current;
}

bool createFolder(const fs::path& folder) { return openFolder(folder, true).valid(); }

FileDescriptor open(const fs::path& file, int flags, unsigned permissions) {
    const auto name = fileName(file);
    if (!name) return {};
    auto folder = openFolder(file.parent_path(), flags & O_CREAT);
    if (!folder) return {};
    return openRegular(folder.get(), *name, flags, permissions);
}

FileDescriptor open(int folder, const std::string& name, int flags, unsigned permissions) {
    if (!plainName(name)) return {};
    return openRegular(folder, name, flags, permissions);
}

// All of what fd reads, at most limit bytes; an invalid fd gives errno's error.
static Contents readAll(const FileDescriptor& fd, std::size_t limit) {
    Contents contents;
    if (!fd) {
        contents.error = errno;
        return contents;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            contents.error = errno;
            return contents;
        }
        if (got == 0) break;
        if (bytes.size() + static_cast<std::size_t>(got) > limit) {
            contents.error = EFBIG;
            return contents;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    contents.bytes = std::move(bytes);
    return contents;
}

Contents read(const fs::path& file, std::size_t limit) { return readAll(open(file, O_RDONLY), limit); }

Contents read(int folder, const std::string& name, std::size_t limit) {
    return readAll(open(folder, name, O_RDONLY), limit);
}

bool remove(const fs::path& file) {
    const auto name = fileName(file);
    if (!name) return false;
    auto folder = openFolder(file.parent_path(), false);
    if (!folder) return errno == ENOENT;
    return remove(folder.get(), *name);
}

bool remove(int folder, const std::string& name) {
    if (!plainName(name)) return false;
    return ::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT;
}

FileDescriptor listenOn(const fs::path& path, int backlog) {
    const auto name = fileName(path);
    if (!name) return {};
    auto folder = openFolder(path.parent_path(), true);
    if (!folder) return {};
    return listenOn(folder.get(), *name, backlog);
}

FileDescriptor listenOn(int folder, const std::string& name, int backlog) {
    if (!plainName(name)) return {};
    // Bound through the walked folder's descriptor: no link on the path's way is followed.
    const std::string where = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (where.size() >= sizeof(address.sun_path)) {
        errno = ENAMETOOLONG;
        return {};
    }
    std::memcpy(address.sun_path, where.c_str(), where.size() + 1);
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) return {};
    // The mode is set on the socket just made, never on what a link there would name.
    FileDescriptor node(::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!node || ::fstat(node.get(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        ::chmod(("/proc/self/fd/" + std::to_string(node.get())).c_str(), 0600) != 0 || ::listen(fd.get(), backlog) != 0)
        return {};
    return fd;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

bool writeAtomically(const fs::path& file, std::string_view bytes, unsigned permissions) {
    const auto name = fileName(file);
    if (!name) return false;
    auto folder = openFolder(file.parent_path(), true);
    if (!folder) return false;
    return writeAtomically(folder.get(), *name, bytes, permissions);
}

bool writeAtomically(int folder, const std::string& name, std::string_view bytes, unsigned permissions) {
    // More would be refused when read back.
    if (bytes.size() > sizeLimit) {
        errno = EFBIG;
        return false;
    }
    if (!plainName(name)) return false;
    const ProcessExit::WriteHold hold;  // a program ending meanwhile waits for the rename
    const std::string temporary = temporaryName(name);
    const unsigned mode = permissions & 07777;
    FileDescriptor fd(::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), mode) == 0;  // the umask may have taken bits away
    ok = ok && writeAll(fd.get(), bytes);
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    // The rename replaces whatever name the file had, a link among them, and never writes through it.
    ok = ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
    // The folder is not synced: after a power cut the file holds the old or the
    // new bytes, both whole, which is all the stores ask for.
    return ok;
}

bool processMayRun(pid_t pid) {
    if (pid <= 0) return false;  // kill would signal a group
    std::function<int(pid_t)> probe;
    {
        std::lock_guard lock(seams().mutex);
        probe = seams().signalProbe;
    }
    const int error = probe ? probe(pid) : (::kill(pid, 0) == 0 ? 0 : errno);
    // Only "no such process" says it ended; another user's process answers EPERM.
    return error != ESRCH;
}

std::size_t removeStaleTemporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    // Links to folders are not followed: only what lies under folder is touched.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto owner = temporaryOwner(it->path().filename().string());
        if (!owner || *owner == ::getpid() || !it->is_regular_file(error)) continue;
        if (processMayRun(*owner)) continue;
        if (DataFile::remove(it->path())) ++removed;
    }
    return removed;
}

namespace testing {
void setBeforeOpen(std::function<int(int, const std::string&)> step) {
    std::lock_guard lock(seams().mutex);
    seams().beforeOpen = std::move(step);
}

void setSignalProbe(std::function<int(pid_t)> probe) {
    std::lock_guard lock(seams().mutex);
    seams().signalProbe = std::move(probe);
}
}  // namespace testing

}  // namespace DataFile
