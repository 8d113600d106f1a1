#include "brindle/EngineRecord.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "brindle/EngineProcess.h"
#include "foundation/DataFile.h"
#include "foundation/ProcessRecord.h"
#include "foundation/Subprocess.h"

namespace {
constexpr const char* prefix = "engine-";
constexpr const char* suffix = ".pid";

std::string fileName(pid_t owner) { return prefix + std::to_string(owner) + suffix; }

// Ends the engine the record (in folder) names, when it is one; true when it did.
bool endRecordedEngine(int folder, const std::string& record, const std::filesystem::path& program) {
    const auto engine = ProcessRecord::find(DataFile::read(folder, record, 256).bytes.value_or(""));
    if (!engine || Subprocess::commandLine(engine->pid) != EngineProcess::commandLine(program)) return false;
    // Shown to root; an engine a user runs with its own file capability hides it from that user.
    std::error_code error, unshown;
    const auto executable = std::filesystem::read_symlink("/proc/" + std::to_string(engine->pid) + "/exe", unshown);
    if (!unshown && executable != std::filesystem::canonical(program, error)) return false;
    return engine->kill();
}
}  // namespace

void EngineRecord::write(const std::filesystem::path& folder, pid_t owner, pid_t engine) {
    DataFile::writeAtomically(folder / fileName(owner), ProcessRecord::text(engine));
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
