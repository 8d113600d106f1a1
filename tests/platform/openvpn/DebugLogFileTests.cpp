// The tunnel's debug log, which a support ticket attaches: bounded to its
// newest whole lines, shared with the app's logger without losing a line of
// either, and never holding a secret it was told of.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "foundation/Paths.h"
#include "logging/Logger.h"
#include "openvpn/DebugLogFile.h"
#include "openvpn/RestartBackOff.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using OpenVPN::DebugLogFile;

constexpr std::size_t limit = DebugLogFile::defaultLimit;
const LogSource source{"OpenVPNManager", "connect(extra:)", 324};

std::string text(const std::string& who, int number, std::size_t width = 60) {
    return who + " line " + std::to_string(number) + " " + std::string(width, '.');
}
std::string numbered(const std::string& who, int number, std::size_t width = 60) { return text(who, number, width) + "\n"; }

// Each line whole: what the writers wrote, never a piece of it.
void expectWholeLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.size() >= 60 && line.substr(line.size() - 60) == std::string(60, '.')) << "a cut line: " << line;
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
}

// The numbers of who's lines, in the order the file holds them.
std::vector<int> numbersOf(const std::string& text, const std::string& who) {
    std::vector<int> numbers;
    const std::string mark = who + " line ";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1))
        numbers.push_back(std::atoi(text.c_str() + at + mark.size()));
    return numbers;
}

// Nothing lost in between, nothing twice, nothing out of order: the older lines went, no others.
bool unbroken(const std::vector<int>& numbers) {
    for (std::size_t i = 1; i < numbers.size(); ++i)
        if (numbers[i] != numbers[i - 1] + 1) return false;
    return true;
}

class DebugLogFileTest : public CorvelTest {
protected:
    std::filesystem::path file = Paths::appGroup("group.test") / "logsCorvelPellik.txt";
};

// What earlier runs left is cut back when the tunnel opens the log, and
// writes keep it within the limit, the app's logger appending beside them.
TEST_F(DebugLogFileTest, KeepsTheNewestWholeLinesWithinTheLimitAcrossOpens) {
    std::string earlier;
    for (int i = 0; earlier.size() < 3 * limit; ++i) earlier += numbered("earlier", i);
    writeText(file, earlier);

    DebugLogFile log(file);
    auto text = readText(file);
    EXPECT_LE(text.size(), limit);
    EXPECT_GE(text.size(), limit / 2) << "more went than needed";
    expectWholeLines(text);
    EXPECT_TRUE(text.size() >= 80 && earlier.substr(earlier.size() - text.size()) == text) << "not the newest lines";

    Logger app("app");
    ASSERT_TRUE(app.addFileOutput(file));
    int last = 0;
    for (int i = 0; i < 40000; ++i) {
        log.append(numbered("openvpn", i));
        if (i % 100 == 0) {
            app.log(LogLevel::info, ::text("app", last = i), source);
            app.flush();
        }
        if (i % 5000 == 0) {
            ASSERT_LE(std::filesystem::file_size(file), limit + 200);
        }
    }
    log.write("Corvel: the last line " + std::string(60, '.'));
    text = readText(file);
    EXPECT_LE(text.size(), limit + 200);
    expectWholeLines(text);
    EXPECT_NE(text.find(numbered("openvpn", 39999)), std::string::npos);
    EXPECT_NE(text.find(numbered("app", last)), std::string::npos) << "the app's own line went";
    EXPECT_NE(text.find("Corvel: the last line"), std::string::npos);
    EXPECT_EQ(text.find("earlier"), std::string::npos);
}

// The app's logger appends through a descriptor of its own while the tunnel
// cuts the file back, thousands of times: every line of both stays until it
// is among the oldest, whole.
TEST_F(DebugLogFileTest, NoLineTheAppLogsWhileTheLogIsCutBackIsLost) {
    constexpr std::size_t small = 16 * 1024;
    DebugLogFile log(file, small);
    Logger app("app");
    ASSERT_TRUE(app.addFileOutput(file));
    std::atomic<bool> done{false};
    std::thread steady([&] {
        for (int i = 0; !done; ++i) {
            app.log(LogLevel::info, text("app", i), source);
            if (i % 50 == 49) app.flush();  // fewer waiting than the logger would drop
        }
        app.flush();
    });
    auto cutBackBeside = [&] {
        for (int i = 0; i < 10000; ++i) {
            log.append(numbered("openvpn", i));
            if (i % 10 != 0) continue;
            auto now = readText(file);
            // The app's thread may be inside a write: its line so far is no line yet.
            now.resize(now.rfind('\n') + 1);
            ASSERT_TRUE(unbroken(numbersOf(now, "app"))) << "after openvpn's line " << i << ":\n" << now;
            ASSERT_TRUE(unbroken(numbersOf(now, "openvpn"))) << now;
        }
    };
    cutBackBeside();
    done = true;
    steady.join();
    const auto text = readText(file);
    expectWholeLines(text);
    EXPECT_TRUE(unbroken(numbersOf(text, "app"))) << text;
    EXPECT_FALSE(numbersOf(text, "app").empty());
}

// Killed at any moment, also while it cuts the file back, the log holds
// whole lines in the order they were written, each once, as the next start
// opens it (a kill inside a write may tear the last line: the kernel ends a
// write between pages for it). The writer tells the file's size before each
// line, and is killed as it starts a line that cuts the file back: a few
// microseconds later or earlier each round.
TEST_F(DebugLogFileTest, AKillAtAnyMomentLeavesWholeLinesInOrderEachOnce) {
    constexpr std::size_t small = 64 * 1024;
    const pid_t test = ::getpid();
    auto line = [](int round, int number) { return numbered("round " + std::to_string(round), number, 1000); };
    for (int round = 0; round < 100; ++round) {
        int progress[2];
        ASSERT_EQ(::pipe2(progress, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != test) ::_exit(1);
            DebugLogFile log(file, small);
            for (int i = 0;; ++i) {
                struct stat now {};
                ::stat(file.c_str(), &now);
                if (::write(progress[1], &now.st_size, sizeof now.st_size) != sizeof now.st_size) ::_exit(1);
                log.append(line(round, i));
            }
        }
        ::close(progress[1]);
        int started = 0;  // lines the writer began
        pollfd wait{progress[0], POLLIN, 0};
        for (off_t size = 0; ::poll(&wait, 1, 20000) == 1 && ::read(progress[0], &size, sizeof size) == sizeof size;) {
            if (++started > 3 + round % 5 && static_cast<std::size_t>(size) + line(round, started - 1).size() > small) break;
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        ::close(progress[0]);
        ASSERT_GT(started, 3 + round % 5) << "the writer stopped";

        DebugLogFile{file, small};
        const auto text = readText(file);
        expectWholeLines(text);
        std::vector<std::pair<int, int>> found;  // (round, line)
        std::istringstream in(text);
        for (std::string kept; std::getline(in, kept);) {
            int ofRound = 0;
            int number = 0;
            ASSERT_EQ(std::sscanf(kept.c_str(), "round %d line %d", &ofRound, &number), 2) << kept;
            found.emplace_back(ofRound, number);
        }
        for (std::size_t i = 1; i < found.size(); ++i) {
            const auto& [before, after] = std::pair(found[i - 1], found[i]);
            ASSERT_TRUE(after.first == before.first ? after.second == before.second + 1 : after.first > before.first)
                << "round " << round << ": line " << after.second << " of round " << after.first << " after line "
                << before.second << " of round " << before.first;
        }
        ASSERT_FALSE(found.empty());
        ASSERT_EQ(found.back().first, round) << "this round's lines are gone";
        ASSERT_GE(found.back().second + 2, started) << "lines written before the kill are gone";
    }
}

// A writer killed inside its write left half a line: it goes when the log
// is opened, before the next line could land after it.
TEST_F(DebugLogFileTest, ALineTornByAKillGoesBeforeTheNextIsWritten) {
    writeText(file, numbered("earlier", 1) + text("earlier", 2).substr(0, 20));
    DebugLogFile log(file);
    log.append(numbered("openvpn", 1));
    EXPECT_EQ(readText(file), numbered("earlier", 1) + numbered("openvpn", 1));
}

// Secrets of four characters and more are masked wherever they stand, also in
// base64 (openvpn prints the user name a server pushes so); shorter ones only
// standing alone between quotes, since masking every "ab" would leave nothing readable.
TEST_F(DebugLogFileTest, MasksTheSecretsItWasToldOfHoweverTheyAreQuoted) {
    DebugLogFile log(file);
    log.hide("guest-4711");
    log.hide("pa\"ss\\word");
    log.hide("ab");
    log.hide("w1zz");
    log.hide("xyz");
    log.append("MANAGEMENT: CMD 'username \"Auth\" \"guest-4711\"'\nMANAGEMENT: CMD 'password \"Auth\" \"pa\\\"ss\\\\word\"'\n");
    log.append("user guest-4711 again, and 'ab' alone, but abc and \"ab\" ");
    log.append("in pieces\n");
    log.append("PUSH: Received control message: 'PUSH_REPLY,ping 10,auth-token-user Z3Vlc3QtNDcxMQ==,peer-id 0'\n");
    log.append("w1zz and w1zzard, xyz and xyzzy, but 'xyz'\n");
    log.write("Corvel: pa\"ss\\word");
    const auto text = readText(file);
    for (const char* secret : {"guest-4711", "Z3Vlc3QtNDcxMQ", "pa\"ss\\word", "pa\\\"ss\\\\word", "'ab'", "\"ab\"", "w1zz", "'xyz'"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    EXPECT_NE(text.find("MANAGEMENT: CMD 'username \"Auth\" \"[hidden]\"'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("abc and \"[hidden]\" in pieces\n"), std::string::npos) << "a line cut where a read ended";
    EXPECT_NE(text.find("auth-token-user [hidden],peer-id 0"), std::string::npos) << text;
    EXPECT_NE(text.find("[hidden] and [hidden]ard, xyz and xyzzy, but '[hidden]'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Corvel: [hidden]\n"), std::string::npos) << text;
}

// Output that never ends a line is written in pieces as it comes, not held
// in memory until it does, and the file stays within its limit.
TEST_F(DebugLogFileTest, ALineThatNeverEndsIsWrittenInPiecesWithinTheLimit) {
    DebugLogFile log(file);
    const std::string piece(16 * 1024, 'x');
    for (std::size_t appended = piece.size(); appended <= 3 * limit; appended += piece.size()) {
        log.append(piece);
        const auto size = std::filesystem::file_size(file);
        ASSERT_LE(size, limit);
        if (appended <= limit / 2) {
            ASSERT_GE(size + limit / 4 + piece.size(), appended) << "held back, not written";
        }
    }
}

// A snapshot of the data root (`cp -al`) made while the tunnel and the app
// log: the snapshot keeps the lines it caught, and later ones, of both
// writers, go to a log of its own at the name.
TEST_F(DebugLogFileTest, ASnapshotTakenWhileLoggingKeepsItsLinesAndGetsNoMore) {
    DebugLogFile log(file);
    Logger app("app");
    ASSERT_TRUE(app.addFileOutput(file));
    log.append(numbered("openvpn", 1));
    const auto snapshot = file.parent_path().parent_path() / "snapshot.txt";
    std::filesystem::create_hard_link(file, snapshot);
    const auto caught = readText(snapshot);
    log.append(numbered("openvpn", 2));
    app.log(LogLevel::info, text("app", 1), source);
    app.flush();
    EXPECT_EQ(readText(snapshot), caught);
    const auto after = readText(file);
    EXPECT_EQ(after.rfind(caught, 0), 0u) << after;
    EXPECT_EQ(numbersOf(after, "openvpn"), (std::vector<int>{1, 2}));
    EXPECT_EQ(numbersOf(after, "app"), std::vector<int>{1});
    std::filesystem::remove(snapshot);
}

// Restarts wait longer each time, and start over only after a connection
// that held 30 s on the scheduler's clock: a server that drops its clients
// right after they connect is not retried every second.
TEST(RestartBackOffTest, DoublesUpToTheLongestAndStartsOverOnlyAfterAConnectionThatHeld) {
    OpenVPN::RestartBackOff backOff;
    double now = 100;
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(backOff.next(now += 5));
    EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));

    struct Case {
        double held;
        double next;
    };
    for (const auto& c : {Case{0, 30}, Case{29.9, 30}, Case{30, 1}, Case{0.5, 2}, Case{45, 1}}) {
        backOff.connected(now);
        now += c.held;
        EXPECT_EQ(backOff.next(now), c.next) << "after a connection of " << c.held << " s";
    }
    EXPECT_EQ(backOff.next(now += 60), 2) << "only a connection starts it over, not time alone";
}

}  // namespace
