#include "brindle/EngineRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "brindle/EngineProcess.h"
#include "foundation/DataFile.h"
#include "foundation/FileDescriptor.h"
#include "foundation/Subprocess.h"

namespace {
constexpr const char* prefix = "engine-";
constexpr const char* suffix = ".pid";

std::string fileName(pid_t owner) { return prefix + std::to_string(owner) + suffix; }

// Ends the engine the record (in folder) names, when it is one; true when it did.
bool endRecordedEngine(int folder, const std::string& record, const std::filesystem::path& program) {
    std::istringstream in(DataFile::read(folder, record, 256).bytes.value_or(""));
    pid_t engine = 0;
    std::string started;
    if (!(in >> engine >> started) || engine <= 0) return false;
    // Held from here: a process that takes the id later is not the one signalled.
    const FileDescriptor process(static_cast<int>(::syscall(SYS_pidfd_open, engine, 0)));
    if (!process || Subprocess::startTime(engine) != started || Subprocess::commandLine(engine) != EngineProcess::commandLine(program))
        return false;
    // Shown to root; an engine a user runs with its own file capability hides it from that user.
    std::error_code error, unshown;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(engine) + "/exe", unshown);
    if (!unshown && executable != std::filesystem::canonical(program, error)) return false;
    return ::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) == 0;
}
}  // namespace

void EngineRecord::write(const std::filesystem::path& folder, pid_t owner, pid_t engine) {
    DataFile::writeAtomically(folder / fileName(owner), std::to_string(engine) + " " + Subprocess::startTime(engine) + "\n");
}

void EngineRecord::remove(const std::filesystem::path& folder, pid_t owner) { DataFile::remove(folder / fileName(owner)); }

int EngineRecord::endLeftovers(const std::filesystem::path& folder, const std::filesystem::path& program) {
    // Listed and removed through the walked folder: a link in its place leads nowhere.
    const auto walked = DataFile::openFolder(folder, false);
    DIR* listing = walked ? ::fdopendir(::openat(walked.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : nullptr;
    if (!listing) return 0;
    int ended = 0;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0 || std::filesystem::path(name).extension() != suffix) continue;
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(prefix)));
        if (owner <= 0 || owner == ::getpid() || DataFile::processMayRun(owner)) continue;
        if (endRecordedEngine(::dirfd(listing), name, program)) ++ended;
        ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
    ::closedir(listing);
    return ended;
}
