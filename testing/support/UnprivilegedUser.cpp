#include "support/UnprivilegedUser.h"

#include <unistd.h>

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

bool own(const std::filesystem::path& path) {
    std::error_code error;
    if (::lchown(path.c_str(), uid, gid) != 0) return false;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, error))) return true;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
        if (::lchown(entry.path().c_str(), uid, gid) != 0) return false;
    return !error;
}

}  // namespace UnprivilegedUser
