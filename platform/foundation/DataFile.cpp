#include "foundation/DataFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>

#include "foundation/Paths.h"

namespace fs = std::filesystem;

namespace {
constexpr std::string_view temporaryMark = ".tmp.";

// folder below root, as parts to walk; none when it lies outside.
std::optional<fs::path> below(const fs::path& folder, const fs::path& root) {
    const fs::path relative = fs::absolute(folder).lexically_normal().lexically_relative(fs::absolute(root).lexically_normal());
    if (relative.empty()) return std::nullopt;  // another root altogether
    if (*relative.begin() == "..") return std::nullopt;
    return relative;
}

// The folder opened by walking from the data root without following links;
// the root itself may be reached through links.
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

// Opens name in folder with O_NOFOLLOW and keeps it only when it is a regular file.
FileDescriptor openRegular(int folder, const std::string& name, int flags, unsigned permissions) {
    // A device or FIFO already there is not even opened: opening some has effects of its own.
    struct stat info {};
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode)) {
        errno = S_ISLNK(info.st_mode) ? ELOOP : EINVAL;
        return {};
    }
    const bool truncate = flags & O_TRUNC;
    FileDescriptor fd(::openat(folder, name.c_str(), (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, permissions & 07777));
    if (!fd) return {};
    // Checked again on what was opened: something may have been put there in between.
    if (::fstat(fd.get(), &info) != 0) return {};
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return {};
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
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

FileDescriptor open(const fs::path& file, int flags, unsigned permissions) {
    const auto name = file.filename().string();
    if (name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return {};
    }
    auto folder = openFolder(file.parent_path(), flags & O_CREAT);
    if (!folder) return {};
    return openRegular(folder.get(), name, flags, permissions);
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
    static std::atomic<unsigned long long> counter{0};
    const auto name = file.filename().string();
    if (name.empty() || name == "." || name == "..") return false;
    auto folder = openFolder(file.parent_path(), true);
    if (!folder) return false;
    // Built by appending: gcc's -O3 flags the chain of + as an overlapping copy.
    std::string temporary = ".";
    temporary += name;
    temporary += temporaryMark;
    temporary += std::to_string(::getpid());
    temporary += '.';
    temporary += std::to_string(counter.fetch_add(1));
    const unsigned mode = permissions & 07777;
    FileDescriptor fd(::openat(folder.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) return false;
    bool ok = ::fchmod(fd.get(), mode) == 0;  // the umask may have taken bits away
    ok = ok && writeAll(fd.get(), bytes);
    ok = ok && ::fsync(fd.get()) == 0;
    ok = fd.reset() && ok;
    // The rename replaces whatever name the file had, a link among them, and never writes through it.
    ok = ok && ::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) == 0;
    if (!ok) ::unlinkat(folder.get(), temporary.c_str(), 0);
    // The folder is not synced: after a power cut the file holds the old or the
    // new bytes, both whole, which is all the stores ask for.
    return ok;
}

std::size_t removeStaleTemporaries(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code error;
    // Links to folders are not followed: only what lies under folder is touched.
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto owner = temporaryOwner(it->path().filename().string());
        if (!owner || *owner == ::getpid() || !it->is_regular_file(error)) continue;
        // A pid that names no process: the writer is gone for good.
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        if (fs::remove(it->path(), ignored)) ++removed;
    }
    return removed;
}

}  // namespace DataFile
