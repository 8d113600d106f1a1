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
    InheritedDescriptor leak;
    const auto program = env.root() / "lister";
    const auto list = env.root() / "descriptors.txt";
    InheritedDescriptor::writeLister(program, list);
    const pid_t pid = Subprocess::spawn(program.string(), {program.string()}, environ, -1, -1);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const auto held = InheritedDescriptor::listed(list);
    ASSERT_FALSE(held.empty());
    EXPECT_EQ(std::count(held.begin(), held.end(), leak.name()), 0) << testing::PrintToString(held);
}
}  // namespace
