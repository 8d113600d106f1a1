/*
 * Makes a folder under /tmp named after this process, gives it to the unprivileged user and fills
 * it with copies of one program or of a folder's regular files, giving each copy its capabilities
 * through setcap last. Before the name is built, folders of earlier runs whose process is gone are
 * removed. folder_ is declared before failure_, so the folder exists when copyInto runs in the
 * initializer list. failure_ is set only there.
 */
#include "support/CapabilityCopy.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/FileCapabilities.h"
#include "support/UnprivilegedUser.h"

namespace fs = std::filesystem;

namespace {
const fs::path parent = "/tmp";

// Removes the folders of runs that ended without removing theirs: ours by
// name and owner, their process gone. A live one, whoever's, stays.
void sweepLeftovers() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        const auto name = entry.path().filename().string();
        // A name must be the prefix, then digits, a dash and anything after it. For example,
        // corvel-capabilities-812-x gives pid 812, while ...-abc-x and ...--x are skipped.
        if (name.rfind(CapabilityCopy::prefix, 0) != 0) continue;
        const auto rest = name.substr(std::char_traits<char>::length(CapabilityCopy::prefix));
        const auto dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
        struct stat seen {};
        // lstat is used, so a link with a matching name is skipped, not followed.
        if (::lstat(entry.path().c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode)) continue;
        // Only folders owned by root or by the user count, since the test creates the folder and
        // then hands it to the user.
        if (seen.st_uid != 0 && seen.st_uid != UnprivilegedUser::uid) continue;
        const pid_t owner = std::stoi(rest.substr(0, dash));
        // The folder is removed only when kill reports no such process. A live pid, or one this
        // process may not signal, keeps its folder.
        if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
    }
}

std::string folderPrefix() {
    sweepLeftovers();
    return CapabilityCopy::prefix + std::to_string(::getpid()) + "-";
}

// The copies in folder; why they could not all be made, or empty.
std::string copyInto(const fs::path& folder, const fs::path& from, const std::map<std::string, std::string>& capabilities) {
    std::error_code error;
    std::vector<fs::path> files;
    if (fs::is_directory(from, error)) {
        for (const auto& entry : fs::directory_iterator(from, error))
            if (entry.is_regular_file()) files.push_back(entry.path());
    } else {
        files.push_back(from);
    }
    if (error) return "reading " + from.string() + ": " + error.message();
    // The folder is the user's before anything is in it.
    if (::chown(folder.c_str(), UnprivilegedUser::uid, UnprivilegedUser::gid) != 0)
        return "handing " + folder.string() + " to the user";
    for (const auto& file : files) {
        const auto copy = folder / file.filename();
        if (!fs::copy_file(file, copy, error)) return "copying " + file.string() + ": " + error.message();
        // Capabilities last: a chown takes them away.
        if (::chown(copy.c_str(), UnprivilegedUser::uid, UnprivilegedUser::gid) != 0)
            return "handing " + copy.string() + " to the user";
        // The mode becomes 0500: the user may read and run the copy but not write it, and group
        // and others get nothing.
        fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_exec, error);
        if (error) return "making " + copy.string() + " the user's alone: " + error.message();
        const auto given = capabilities.find(file.filename().string());
        // A name left out, or given "", keeps the copy without capabilities.
        if (given == capabilities.end() || given->second.empty()) continue;
        if (auto why = FileCapabilities::give(copy, given->second)) return *why;
    }
    // This catches a name in capabilities that the source had no file for.
    for (const auto& [name, held] : capabilities)
        if (!held.empty() && !fs::exists(folder / name)) return name + " is not in " + from.string();
    return {};
}
}  // namespace

CapabilityCopy::CapabilityCopy(const fs::path& from, const std::map<std::string, std::string>& capabilities)
    : folder_(folderPrefix(), parent), failure_(copyInto(folder_.path(), from, capabilities)) {}
