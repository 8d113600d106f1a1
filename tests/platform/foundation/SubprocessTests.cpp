#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "foundation/Subprocess.h"
#include "support/InheritedDescriptor.h"
#include "support/TestEnvironment.h"

extern char** environ;

namespace {
class SubprocessTest : public CorvelTest {};

// nft and the other system programs the app runs get their standard
// descriptors and nothing else of the app's.
TEST_F(SubprocessTest, AProgramHoldsNothingOfOursButItsStandardDescriptors) {
    const InheritedDescriptor leak(env.root() / "lister", env.root() / "descriptors.txt");
    const auto program = leak.program().string();
    const pid_t pid = Subprocess::spawn(program, {program}, environ, -1, -1);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(leak.notHeld());
}
}  // namespace
