#include "support/TestEnvironment.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/ScratchFolder.h"
#include "support/UnprivilegedUser.h"

namespace fs = std::filesystem;

namespace {
// TMPDIR set to folder while this lives.
class TemporaryFolderVariable {
public:
    explicit TemporaryFolderVariable(const fs::path& folder) {
        if (const char* was = std::getenv("TMPDIR")) previous_ = was;
        setenv("TMPDIR", folder.c_str(), 1);
    }
    ~TemporaryFolderVariable() {
        if (previous_)
            setenv("TMPDIR", previous_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> previous_;
};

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
        const TemporaryFolderVariable variable(temporary.path());
        const TestEnvironment env;
        EXPECT_TRUE(UnprivilegedUser::canReach(env.root())) << env.root() << " (needs root, as CI runs)";
        EXPECT_EQ(env.root().parent_path().parent_path() == temporary.path(), c.inTemporaryFolder) << env.root();
    }
}
}  // namespace
