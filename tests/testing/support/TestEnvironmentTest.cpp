#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include "platform/foundation/ScopedEnv.h"
#include "support/ScratchFolder.h"
#include "support/UnprivilegedUser.h"

namespace fs = std::filesystem;

namespace {
// The cases that run programs as the unprivileged user hand them the data
// root, or a folder beside it: the user must reach it whatever TMPDIR is.
TEST(TestEnvironmentTest, TheUnprivilegedUserReachesACasesFolderWhateverTheTemporaryFolder) {
    struct Case {
        const char* name;
        fs::perms mode;
        bool inTemporaryFolder;
    };
    const Case cases[] = {
        {"a private TMPDIR (0700)", fs::perms::owner_all, false},
        {"an open TMPDIR", fs::perms::owner_all | fs::perms::others_exec, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder temporary("corvel-tmpdir-", "/tmp");
        fs::permissions(temporary.path(), c.mode);
        const ScopedEnv variable("TMPDIR", temporary.path().string());
        const TestEnvironment env;
        EXPECT_TRUE(UnprivilegedUser::canReach(env.root())) << env.root() << " (needs root, as CI runs)";
        EXPECT_EQ(env.root().parent_path().parent_path() == temporary.path(), c.inTemporaryFolder) << env.root();
    }
}
}  // namespace
