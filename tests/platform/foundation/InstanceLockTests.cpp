// One app per data root: a second start is told the first runs; a lock file
// that something else was put in place of is named as the problem.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/InstanceLock.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {

class InstanceLockTest : public CorvelTest {
protected:
    fs::path lockFile() const { return env.root() / "corvel-vpn.lock"; }
};

TEST_F(InstanceLockTest, ASecondHolderIsToldTheFirstRuns) {
    std::string problem = "unset";
    auto first = InstanceLock::acquire(lockFile(), &problem);
    ASSERT_TRUE(first) << problem;
    // Another process: flock is per open file, so this one would get it twice.
    const pid_t other = ::fork();
    if (other == 0) {
        std::string why = "unset";
        ::_exit(!InstanceLock::acquire(lockFile(), &why) && why.empty() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused with an empty problem: already running";
    first.reset();
    EXPECT_TRUE(InstanceLock::acquire(lockFile()));
}

TEST_F(InstanceLockTest, ALockFileThatIsNoPlainFileIsNamedAsTheProblem) {
    const fs::path outside = env.root().parent_path() / (env.root().filename().string() + "-lock-outside");
    writeText(outside, "");
    struct Row {
        const char* what;
        std::function<void()> plant;
        const char* said;
    };
    const Row rows[] = {
        {"a link", [&] { fs::create_symlink(outside, lockFile()); }, "symbolic link"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(lockFile().c_str(), 0600), 0); }, "not a regular file"},
        {"a folder", [&] { fs::create_directory(lockFile()); }, "not a regular file"},
        {"a hard link", [&] { fs::create_hard_link(outside, lockFile()); }, "hard links"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.plant();
        std::string problem;
        EXPECT_FALSE(InstanceLock::acquire(lockFile(), &problem));
        EXPECT_NE(problem.find(lockFile().string()), std::string::npos) << problem;
        EXPECT_NE(problem.find(row.said), std::string::npos) << problem;
        fs::remove(lockFile());
    }
    fs::remove(outside);
}

}  // namespace
