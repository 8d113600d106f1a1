/*
 * Helpers that plant a symbolic link, a hard link, another owner's hard link or a FIFO at a path,
 * or swap a folder for a directory link, and then list what reached a folder. Each helper takes
 * the new entry's place first and what it points at second, the reverse of std::filesystem's
 * argument order.
 */
#include "support/Plants.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace Plants {

Path outside(const TestEnvironment& env, const std::string& what) { return env.root().string() + "-" + what + "-outside"; }

void link(const Path& at, const Path& target) { fs::create_symlink(target, at); }

void hardLink(const Path& at, const Path& target) { fs::create_hard_link(target, at); }

void othersHardLink(const Path& at, const Path& target) {
    constexpr uid_t nobody = 65534;
    // ASSERT_EQ returns from this function when chown fails, so no link is made then.
    ASSERT_EQ(::chown(target.c_str(), nobody, nobody), 0) << "needs root to plant another user's file: " << target;
    fs::create_hard_link(target, at);
}

void fifo(const Path& at, const Path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0) << at; }

void linkedFolder(const Path& folder, const Path& target) {
    // create_directory_symlink fails on a path that already exists, so the folder is removed
    // first.
    fs::remove_all(folder);
    fs::create_directories(folder.parent_path());
    fs::create_directories(target);
    fs::create_directory_symlink(target, folder);
}

std::vector<std::string> entriesUnder(const Path& folder) {
    std::vector<std::string> found;
    // The iterator does not follow directory links, so a linked folder below is listed as one
    // entry and is not entered; a missing folder throws.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) found.push_back(fs::relative(entry.path(), folder).string());
    return found;
}

}  // namespace Plants
