#include "support/UnprivilegedUser.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "foundation/Subprocess.h"

namespace UnprivilegedUser {

std::vector<std::string> command(const std::vector<std::string>& argv) {
    // Leaving uid 0 clears the permitted, effective and ambient sets; the
    // inheritable one is cleared too, as a login session has it.
    std::vector<std::string> words{Subprocess::systemProgram("setpriv"), "--reuid=" + std::to_string(uid),
                                   "--regid=" + std::to_string(gid), "--clear-groups", "--inh-caps=-all", "--"};
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

std::vector<std::string> command(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment) {
    std::vector<std::string> words{Subprocess::systemProgram("env"), "-i"};
    for (const auto& [name, value] : environment) words.push_back(name + "=" + value);
    words.insert(words.end(), argv.begin(), argv.end());
    return command(words);
}

bool own(const std::filesystem::path& path) {
    std::error_code error;
    if (::lchown(path.c_str(), uid, gid) != 0) return false;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
        if (::lchown(entry.path().c_str(), uid, gid) != 0) return false;
    return !error;
}

bool makeFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chown(folder.c_str(), uid, gid) != 0) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return !error;
}

bool canReach(const std::filesystem::path& folder) {
    bool reached = false;
    // Asked of the kernel with the user's effective ids, so modes and ACLs on the way all count.
    return asUser([&] { reached = ::faccessat(AT_FDCWD, folder.c_str(), X_OK, AT_EACCESS) == 0; }) && reached;
}

bool asUser(const std::function<void()>& work) {
    bool changed = false;
    std::thread thread([&] {
        // The raw calls change this thread's ids only (glibc's wrappers would
        // change every thread's); the real and saved ids stay root, and the
        // thread ends with the work.
        changed = ::syscall(SYS_setresgid, -1, gid, -1) == 0 && ::syscall(SYS_setresuid, -1, uid, -1) == 0;
        if (changed) work();
    });
    thread.join();
    return changed;
}

}  // namespace UnprivilegedUser
