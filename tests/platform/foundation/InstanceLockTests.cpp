// One app per data root: a second start is told the first runs; a lock file
// that something else was put in place of is named as the problem.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/InstanceLock.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {

class InstanceLockTest : public CorvelTest {
protected:
    fs::path lockFile() const { return env.root() / "corvel-vpn.lock"; }
    // Another process (flock is per open file, so this one would get it twice)
    // is refused with an empty problem: the app already runs.
    bool anotherProcessIsToldItRuns() const {
        const pid_t other = ::fork();
        if (other == 0) {
            std::string why = "unset";
            ::_exit(!InstanceLock::acquire(lockFile(), &why) && why.empty() ? 0 : 1);
        }
        int status = 0;
        return ::waitpid(other, &status, 0) == other && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

TEST_F(InstanceLockTest, ASecondHolderIsToldTheFirstRuns) {
    std::string problem = "unset";
    auto first = InstanceLock::acquire(lockFile(), &problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_TRUE(anotherProcessIsToldItRuns());
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(lockFile()));
}

// A snapshot of the data root (`cp -al`) shares the lock file: the app takes
// a lock file of its own and leaves the snapshot's; while the app runs, a
// second start finds it however the snapshot was made.
TEST_F(InstanceLockTest, ALockFileSharedWithASnapshotIsReplacedUnlessItsHolderRuns) {
    const fs::path snapshot = Plants::outside(env, "lock");
    writeText(lockFile(), "");
    fs::create_hard_link(lockFile(), snapshot);
    std::string problem = "unset";
    auto first = InstanceLock::acquire(lockFile(), &problem);
    ASSERT_TRUE(first) << problem;
    EXPECT_EQ(fs::hard_link_count(lockFile()), 1u);
    EXPECT_EQ(fs::hard_link_count(snapshot), 1u);

    // A snapshot made while the app runs: the second start sees the held lock and replaces nothing.
    fs::remove(snapshot);
    fs::create_hard_link(lockFile(), snapshot);
    EXPECT_TRUE(anotherProcessIsToldItRuns());
    EXPECT_EQ(fs::hard_link_count(lockFile()), 2u) << "the held lock file stays in place";
    fs::remove(snapshot);
}

TEST_F(InstanceLockTest, ALockFileThatIsNoPlainFileIsNamedAsTheProblem) {
    const fs::path outside = Plants::outside(env, "lock");
    writeText(outside, "");
    struct Row {
        const char* what;
        void (*plant)(const fs::path& at, const fs::path& target);
        const char* said;
    };
    const Row rows[] = {
        {"a link", Plants::link, "symbolic link"},
        {"a FIFO", Plants::fifo, "not a regular file"},
        {"a folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }, "not a regular file"},
        {"another user's hard link", Plants::othersHardLink, "another user's file with other names"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant(lockFile(), outside);
        std::string problem;
        EXPECT_FALSE(InstanceLock::acquire(lockFile(), &problem));
        EXPECT_NE(problem.find(lockFile().string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(row.said), std::string::npos) << problem;
        fs::remove(lockFile());
    }
    fs::remove(outside);
}

}  // namespace
