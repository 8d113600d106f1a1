/*
 * Checks that CapabilityCopy copies a folder into a private folder under /tmp, owned by the
 * unprivileged user with modes 0700 and 0500, and gives file capabilities only to the programs it
 * names. It also checks that the copies are removed once the object is destroyed. The second case
 * checks that building a copy sweeps away a leftover folder only when it matches our prefix, its
 * pid has ended and it is owned by the unprivileged user.
 */
#include "support/CapabilityCopy.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/FileCapabilities.h"
#include "support/TextFiles.h"
#include "support/UnprivilegedUser.h"

namespace fs = std::filesystem;

namespace {
struct Seen {
    uid_t owner;
    unsigned mode;
};
Seen seen(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    // Masking with 07777 drops the file-type bits from st_mode, so a directory reads as 0700
    // rather than 040700.
    return {status.st_uid, status.st_mode & 07777u};
}

TEST(CapabilityCopyTest, CopiesAreTheUsersAloneHoldOnlyWhatTheyAreGivenAndGoWithTheObject) {
    const ScratchFolder from("corvel-copy-from-");
    writeText(from.path() / "program", "#!/bin/sh\n");
    writeText(from.path() / "module.so", "");
    // Declared outside the scope so the folder can still be checked after the copy is destroyed.
    fs::path folder;
    {
        const CapabilityCopy copy(from.path(), {{"program", "cap_net_admin+ep"}});
        ASSERT_EQ(copy.failure(), "");
        // The copies' folder is found from a copy's path, since the test uses no other accessor
        // for it.
        folder = (copy / "program").parent_path();
        EXPECT_EQ(folder.parent_path(), "/tmp");
        const Seen where = seen(folder);
        EXPECT_EQ(where.owner, UnprivilegedUser::uid);
        EXPECT_EQ(where.mode, 0700u);
        for (const char* name : {"program", "module.so"}) {
            const Seen file = seen(copy / name);
            EXPECT_EQ(file.owner, UnprivilegedUser::uid) << name;
            EXPECT_EQ(file.mode, 0500u) << name;
        }
        // Given after the chown, which would have taken them away.
        EXPECT_EQ(FileCapabilities::of(copy / "program"), "cap_net_admin=ep");
        EXPECT_EQ(FileCapabilities::of(copy / "module.so"), "");
    }
    EXPECT_FALSE(fs::exists(folder)) << "the copies outlived the object";

    // Naming a program that is absent from the source folder must set a failure.
    EXPECT_NE(CapabilityCopy(from.path(), {{"missing", "cap_net_admin+ep"}}).failure(), "")
        << "a program to give capabilities to that is not there";
}

// Only a folder of ours whose run is gone goes: one of a live run, or one
// that only looks like ours, stays.
TEST(CapabilityCopyTest, ALeftoverGoesOnlyWhenItsRunHasEnded) {
    // The child exits and is reaped at once, giving a pid whose run has surely ended.
    const pid_t ended = ::fork();
    if (ended == 0) ::_exit(0);
    ASSERT_GT(ended, 0);
    ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
    // Each removed however the case ends, unless swept.
    auto leftover = [](const std::string& after, const std::string& owner = "") {
        return ScratchFolder(CapabilityCopy::prefix + owner + after, "/tmp");
    };
    const auto gone = leftover("-", std::to_string(ended));
    const auto live = leftover("-", std::to_string(::getpid()));
    const auto unnumbered = leftover("x-");
    const auto foreign = leftover("-", std::to_string(ended));
    // It gets a name like gone's but a different owner, so it only looks like ours.
    ASSERT_EQ(::chown(foreign.path().c_str(), UnprivilegedUser::uid + 1, UnprivilegedUser::gid + 1), 0);
    // The file makes gone non-empty, so the sweep must remove contents too.
    writeText(gone.path() / "kestrin", "");

    // The sweep happens while the copy is built.
    const CapabilityCopy copy("/bin/true", {});
    EXPECT_EQ(copy.failure(), "");
    EXPECT_FALSE(fs::exists(gone.path()));
    for (const auto* kept : {&live, &unnumbered, &foreign}) EXPECT_TRUE(fs::exists(kept->path())) << kept->path();
}
}  // namespace
