/*
 * Names one run's files after this process and removes files left by runs whose process is gone.
 * The constructor fixes the stem once, so all three names of one RunFiles share it.
 * removeLeftovers walks the folder through a descriptor and skips names whose pid is this process
 * or may still run. For a leftover pid file, endLeftOpenVPN first checks that the recorded process
 * is the system's openvpn and holds that run's configuration in this same folder, and only then
 * ends it; each leftover is then unlinked.
 */
#include "openvpn/RunFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "foundation/DataFile.h"
#include "foundation/ProcessRecord.h"
#include "foundation/Subprocess.h"

namespace OpenVPN {
namespace {
constexpr const char* prefix = "ovpn-";

std::string randomSuffix() {
    std::random_device random;
    std::string text;
    // Six hex digits drawn from random_device keep two runs of one pid apart.
    for (int i = 0; i < 6; ++i) text += "0123456789abcdef"[random() % 16];
    return text;
}

// Ends the openvpn a crashed run's pid file (in folder) names, when it is that run's.
void endLeftOpenVPN(int folder, const std::string& pidFile) {
    const auto openvpn = ProcessRecord::find(DataFile::read(folder, pidFile, 256).bytes.value_or(""));
    if (!openvpn) return;
    const std::string proc = "/proc/" + std::to_string(openvpn->pid);
    std::error_code error;
    // A failed read_symlink gives an empty path, which does not match, so the process is left
    // alone.
    if (std::filesystem::read_symlink(proc + "/exe", error) != std::filesystem::path(Subprocess::systemProgram("openvpn")))
        return;
    // That run's openvpn was handed its configuration in this folder, as its descriptor 3.
    const auto arguments = Subprocess::commandLine(openvpn->pid);
    // Only pid files, which end in ".pid", are passed here, so the subtraction stays in range.
    const std::string stem = pidFile.substr(0, pidFile.size() - std::strlen(".pid"));
    struct stat inherited {}, here {};
    // The process is ended only when its command line names this run's configuration and its
    // descriptor 3 is this folder, with the same device and inode as the walked one.
    if (std::find(arguments.begin(), arguments.end(), RunFiles::inherited(stem + ".conf")) == arguments.end() ||
        ::stat((proc + "/fd/3").c_str(), &inherited) != 0 || ::fstat(folder, &here) != 0 ||
        inherited.st_dev != here.st_dev || inherited.st_ino != here.st_ino)
        return;
    openvpn->kill();
}
}  // namespace

// For example, process 1234 might get the stem "ovpn-1234-a3f09c".
RunFiles::RunFiles() : stem_(prefix + std::to_string(::getpid()) + "-" + randomSuffix()) {}

std::string RunFiles::inherited(const std::string& name) { return "/proc/self/fd/3/" + name; }

void RunFiles::removeLeftovers(const std::filesystem::path& folder) {
    // Listed and removed through the walked folder: a link in its place leads nowhere.
    auto walked = DataFile::openFolder(folder, false);
    DIR* listing = walked ? ::fdopendir(::openat(walked.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) : nullptr;
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name.rfind(prefix, 0) != 0) continue;
        // atol reads the digits after the prefix and stops at the '-'. For example,
        // "ovpn-1234-a3f09c.sock" gives 1234, and a name with no digits gives 0, which is skipped.
        const pid_t owner = static_cast<pid_t>(std::atol(name.c_str() + std::strlen(prefix)));
        if (owner <= 0 || owner == ::getpid() || DataFile::processMayRun(owner)) continue;
        // The openvpn is ended before its pid file is removed, because that file is what names it.
        if (std::filesystem::path(name).extension() == ".pid") endLeftOpenVPN(::dirfd(listing), name);
        ::unlinkat(::dirfd(listing), name.c_str(), 0);
    }
    ::closedir(listing);
}

}  // namespace OpenVPN
