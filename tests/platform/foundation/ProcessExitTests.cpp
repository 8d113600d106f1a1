// A program that ends while its threads are still at work. Each case ends a
// child process of its own (fork) and looks at what it left behind.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/DataFile.h"
#include "foundation/ProcessExit.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
namespace fs = std::filesystem;

class ProcessExitTest : public CorvelTest {
protected:
    // The status of a child that runs body; none when it did not exit by itself.
    static std::optional<int> exitOfChild(const std::function<void()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            ::_exit(99);  // body should not return
        }
        int raw = 0;
        if (::waitpid(child, &raw, 0) != child || !WIFEXITED(raw)) return std::nullopt;
        return WEXITSTATUS(raw);
    }

    static void waitUntilEnding() {
        while (!ProcessExit::ending()) std::this_thread::yield();
    }
};

// A store write under way when the end begins is finished before the
// process goes; one begun after it never writes; work that never ends holds
// nothing up.
TEST_F(ProcessExitTest, TheProcessEndsAfterTheWriteUnderWayAndBeforeAnyLaterOne) {
    const fs::path underWay = env.root() / "under-way";
    const fs::path later = env.root() / "later";
    const auto status = exitOfChild([&] {
        std::atomic<bool> holding = false;
        std::thread writer([&] {
            const ProcessExit::WriteHold hold;
            holding = true;
            waitUntilEnding();
            std::ofstream(underWay) << "whole";
        });
        std::thread lateWriter([&] {
            waitUntilEnding();
            DataFile::writeAtomically(later, "never");
        });
        std::thread endless([] {
            for (;;) std::this_thread::yield();
        });
        while (!holding) std::this_thread::yield();
        ProcessExit::now(3);
    });
    EXPECT_EQ(status, 3);
    EXPECT_EQ(readText(underWay), "whole");
    EXPECT_FALSE(fs::exists(later));
    for (const auto& entry : fs::directory_iterator(env.root()))
        EXPECT_NE(entry.path().filename().string().front(), '.') << "a temporary file: " << entry.path();
}

// What was printed and not yet flushed still reaches the output.
TEST_F(ProcessExitTest, BufferedOutputIsFlushed) {
    const fs::path output = env.root() / "output.txt";
    const auto status = exitOfChild([&] {
        ASSERT_TRUE(std::freopen(output.c_str(), "w", stdout));
        std::fputs("the last line\n", stdout);
        ProcessExit::now(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(readText(output), "the last line\n");
}
}  // namespace
