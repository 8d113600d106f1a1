#include "support/UnprivilegedUser.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "foundation/Subprocess.h"

std::vector<std::string> UnprivilegedUser::command(const std::map<std::string, std::string>& environment,
                                                   const std::vector<std::string>& argv) const {
    std::vector<std::string> words{Subprocess::systemProgram("setpriv"), "--reuid=" + std::to_string(uid_),
                                   "--regid=" + std::to_string(gid_),    "--clear-groups",
                                   "--",                                 Subprocess::systemProgram("env"),
                                   "-i"};
    for (const auto& [name, value] : environment) words.push_back(name + "=" + value);
    words.insert(words.end(), argv.begin(), argv.end());
    return words;
}

bool UnprivilegedUser::asUser(const std::function<void()>& work) const {
    bool changed = false;
    std::thread thread([&] {
        // The raw calls change this thread's ids only (glibc's wrappers would
        // change every thread's); the real and saved ids stay root, and the
        // thread ends with the work.
        changed = ::syscall(SYS_setresgid, -1, gid_, -1) == 0 && ::syscall(SYS_setresuid, -1, uid_, -1) == 0;
        if (changed) work();
    });
    thread.join();
    return changed;
}

bool UnprivilegedUser::own(const std::filesystem::path& path) const {
    std::error_code error;
    auto take = [&](const std::filesystem::path& entry) {
        if (::lchown(entry.c_str(), uid_, gid_) != 0) return false;
        if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, error)))
            std::filesystem::permissions(entry, std::filesystem::perms::owner_all, error);
        return !error;
    };
    if (!take(path)) return false;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return true;
    for (auto it = std::filesystem::recursive_directory_iterator(path, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
        if (!take(it->path())) return false;
    return !error;
}
