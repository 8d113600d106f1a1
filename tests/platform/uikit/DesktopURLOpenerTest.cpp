// The desktop's opener as the sign-in and the share sheet meet it, with
// xdg-open stood in for by scripts found first on PATH.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/InheritedDescriptor.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"
#include "uikit/URLOpener.h"

namespace fs = std::filesystem;

namespace {
class DesktopURLOpenerTest : public CorvelTest {
protected:
    void SetUp() override {
        fs::create_directories(folder);
        previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        setenv("PATH", (folder.string() + ":" + previousPath).c_str(), 1);
        // Held open for reading and writing, so a "browser" reading it waits until the case ends.
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        held = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
    }
    void TearDown() override {
        ::close(held);
        setenv("PATH", previousPath.c_str(), 1);
    }

    void useOpener(const std::string& body) {
        writeText(folder / "xdg-open", "#!/bin/sh\n" + body + "\n");
        fs::permissions(folder / "xdg-open", fs::perms::owner_all);
    }
    // The answer, waited for on the real clock with a deadline: the opener waits on a real process.
    std::optional<bool> open(DesktopURLOpener& opener) {
        auto answer = std::make_shared<std::atomic<int>>(-1);
        opener.open(*URL::fromString("https://accounts.corvel.test/auth"), [answer](bool taken) { *answer = taken; });
        if (!env.scheduler().waitUntil([&] { return *answer >= 0; }, 20)) return std::nullopt;
        return *answer == 1;
    }
    // A child of this process that ended and was never reaped.
    static bool zombieLeft() {
        siginfo_t info{};
        return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
    }
    static pid_t parentOf(pid_t pid) {
        const auto status = readText("/proc/" + std::to_string(pid) + "/status");
        const auto at = status.find("PPid:");
        return at == std::string::npos ? -1 : std::atoi(status.c_str() + at + 5);
    }
    pid_t pidIn(const fs::path& file) {
        env.scheduler().waitUntil([&] { return readText(file).find('\n') != std::string::npos; }, 20);
        return std::atoi(readText(file).c_str());
    }

    fs::path folder = env.root() / "bin";
    fs::path fifo = env.root() / "browser.fifo";
    std::string previousPath;
    int held = -1;
};

TEST_F(DesktopURLOpenerTest, TakenOnlyWhenXdgOpenStartsAndSucceeds) {
    struct Case {
        const char* name;
        std::optional<std::string> opener;  // none: no xdg-open on PATH
        bool taken;
    };
    const Case cases[] = {
        {"ends with 0", "exit 0", true},
        {"no browser", "exit 3", false},
        // A desktop slow to find none: the default patience waits for the answer.
        {"no browser, found after 1.5 s", "sleep 1.5\nexit 3", false},
        {"killed", "kill -9 $$", false},
        {"missing", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(folder / "xdg-open");
        if (c.opener) useOpener(*c.opener);
        // Without xdg-open in the folder, nothing else on PATH stands in.
        if (!c.opener) setenv("PATH", folder.c_str(), 1);
        DesktopURLOpener opener;
        EXPECT_EQ(open(opener), c.taken);
        setenv("PATH", (folder.string() + ":" + previousPath).c_str(), 1);
        EXPECT_FALSE(zombieLeft());
    }
}

TEST_F(DesktopURLOpenerTest, TheBrowserIsNeitherWaitedForNorTheAppsChild) {
    // xdg-open hands over to a browser that runs on, as a desktop's opener does
    // (until the case ends, or for 25 s at most: a browser slow to open the
    // pipe finds it let go and would wait for good).
    useOpener("timeout 25 cat '" + fifo.string() + "' > /dev/null &\necho $! > '" + (env.root() / "browser.pid").string() + "'\nexit 0");
    DesktopURLOpener opener;
    EXPECT_EQ(open(opener), true);
    const pid_t browser = pidIn(env.root() / "browser.pid");
    EXPECT_NE(parentOf(browser), ::getpid());
    EXPECT_FALSE(zombieLeft());
}

TEST_F(DesktopURLOpenerTest, AnXdgOpenThatRunsTheBrowserItselfIsTakenOnceItOutlivesThePatience) {
    // Without a desktop's own opener, xdg-open runs the browser in its place
    // (here until the case ends, or for 25 s at most).
    useOpener("echo $$ > '" + (env.root() / "opener.pid").string() + "'\nexec timeout 25 cat '" + fifo.string() + "'");
    DesktopURLOpener opener(0.2);
    EXPECT_EQ(open(opener), true);
    const pid_t running = pidIn(env.root() / "opener.pid");
    EXPECT_EQ(::kill(running, 0), 0) << "answered while xdg-open still runs";
    EXPECT_NE(parentOf(running), ::getpid());
    EXPECT_FALSE(zombieLeft());
}

TEST_F(DesktopURLOpenerTest, XdgOpenHoldsNothingOfTheApps) {
    const auto list = env.root() / "descriptors.txt";
    const InheritedDescriptor leak(folder / "xdg-open", list);
    DesktopURLOpener opener;
    ASSERT_EQ(open(opener), true);
    ASSERT_TRUE(leak.notHeld());
    const auto held = leak.listed();
    // /dev/null for its standard descriptors; besides, only what the script itself opened.
    for (const auto& name : held)
        EXPECT_TRUE(name == "/dev/null" || name.find(list.filename().string()) != std::string::npos ||
                    name == (folder / "xdg-open").string())
            << name;
}
}  // namespace
