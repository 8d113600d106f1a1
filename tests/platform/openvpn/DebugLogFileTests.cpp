// The tunnel's debug log, which a support ticket attaches: bounded to its
// newest whole lines, and never holding a secret it was told of.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <sstream>

#include "foundation/Paths.h"
#include "openvpn/DebugLogFile.h"
#include "openvpn/RestartBackOff.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
using OpenVPN::DebugLogFile;

constexpr std::size_t limit = DebugLogFile::defaultLimit;

std::string numbered(const char* who, int number) { return std::string(who) + " line " + std::to_string(number) + " " + std::string(60, '.') + "\n"; }

// Each line whole: what the writers wrote, never a piece of it.
void expectWholeLines(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        EXPECT_TRUE(line.size() >= 60 && line.substr(line.size() - 60) == std::string(60, '.')) << "a cut line: " << line;
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n');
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

    const int app = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(app, 0);
    int last = 0;
    for (int i = 0; i < 40000; ++i) {
        log.append(numbered("openvpn", i));
        if (i % 100 == 0) {
            const auto line = numbered("app", last = i);
            ASSERT_EQ(::write(app, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        }
        if (i % 5000 == 0) ASSERT_LE(std::filesystem::file_size(file), limit + 100);
    }
    log.write("Corvel: the last line " + std::string(60, '.'));
    ::close(app);
    text = readText(file);
    EXPECT_LE(text.size(), limit + 100);
    expectWholeLines(text);
    EXPECT_NE(text.find(numbered("openvpn", 39999)), std::string::npos);
    EXPECT_NE(text.find(numbered("app", last)), std::string::npos) << "the app's own line went";
    EXPECT_NE(text.find("Corvel: the last line"), std::string::npos);
    EXPECT_EQ(text.find("earlier"), std::string::npos);
}

TEST_F(DebugLogFileTest, MasksTheSecretsItWasToldOfHoweverTheyAreQuoted) {
    DebugLogFile log(file);
    log.hide("guest-4711");
    log.hide("pa\"ss\\word");
    log.hide("ab");
    log.append("MANAGEMENT: CMD 'username \"Auth\" \"guest-4711\"'\nMANAGEMENT: CMD 'password \"Auth\" \"pa\\\"ss\\\\word\"'\n");
    log.append("user guest-4711 again, and 'ab' alone, but abc and \"ab\" ");
    log.append("in pieces\n");
    log.write("Corvel: pa\"ss\\word");
    const auto text = readText(file);
    for (const char* secret : {"guest-4711", "pa\"ss\\word", "pa\\\"ss\\\\word", "'ab'", "\"ab\""})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
    EXPECT_NE(text.find("MANAGEMENT: CMD 'username \"Auth\" \"[hidden]\"'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("abc and \"[hidden]\" in pieces\n"), std::string::npos) << "a line cut where a read ended";
    EXPECT_NE(text.find("Corvel: [hidden]\n"), std::string::npos) << text;
}

TEST(RestartBackOffTest, DoublesFromTheFirstWaitUpToTheLongestAndStartsOverOnceConnected) {
    OpenVPN::RestartBackOff backOff;
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i) waits.push_back(backOff.next());
    EXPECT_EQ(waits, (std::vector<double>{1, 2, 4, 8, 16, 30, 30, 30}));
    backOff.reset();
    EXPECT_EQ(backOff.next(), 1);
    EXPECT_EQ(backOff.next(), 2);
}

}  // namespace
