/*
 * Checks Logger with TZ fixed to UTC. Logger::formatLine turns a Unix time, a level, a message and
 * a source into "HH:MM:SS.mmm LEVEL File.function:line - message". A Logger drops entries logged
 * before it has any output. It appends to a file that already exists, and it writes every entry
 * once per output, even when two outputs are the same file. addFileOutput refuses any path that is
 * not a regular file inside the test's data root.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "logging/Logger.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

class LoggerTest : public CorvelTest {
protected:
    void SetUp() override {
        // The previous TZ is saved only if one was set, so TearDown can tell whether to restore it
        // or unset it.
        if (const char* tz = std::getenv("TZ")) previousTZ = tz;
        setenv("TZ", "UTC", 1);
        // tzset makes the C library read the new TZ. Without it, local-time conversion could still
        // use the old zone.
        tzset();
    }
    void TearDown() override {
        if (previousTZ)
            setenv("TZ", previousTZ->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::optional<std::string> previousTZ;
    // Only the file's base name without its extension appears in the line, giving
    // "LoggerManager.write(_:):72".
    LogSource source{"/src/Utility/Logger/LoggerManager.cpp", "write(_:)", 72};
};

TEST_F(LoggerTest, LineFormatWithoutColourCodes) {
    struct Case {
        double time;
        LogLevel level;
        const char* expected;
    };
    // Each case maps seconds since the epoch to a clock time of day. For example, 1714558830.25
    // becomes 10:20:30.250, and 0.0 is midnight, 00:00:00.000.
    for (const auto& c : {Case{1714558830.0, LogLevel::info, "10:20:30.000 INFO LoggerManager.write(_:):72 - hi"},
                          Case{1714558830.25, LogLevel::verbose, "10:20:30.250 VERBOSE LoggerManager.write(_:):72 - hi"},
                          Case{1714600799.999, LogLevel::error, "21:59:59.999 ERROR LoggerManager.write(_:):72 - hi"},
                          Case{0.0, LogLevel::warning, "00:00:00.000 WARNING LoggerManager.write(_:):72 - hi"},
                          Case{0.5, LogLevel::debug, "00:00:00.500 DEBUG LoggerManager.write(_:):72 - hi"}}) {
        EXPECT_EQ(Logger::formatLine(c.time, c.level, "hi", source), c.expected);
    }
}

TEST_F(LoggerTest, NothingIsWrittenBeforeAnOutputExists) {
    Logger logger("test");
    auto file = env.root() / "log.txt";
    // No output exists yet, so "lost" is thrown away; it does not wait for a later output.
    logger.log(LogLevel::info, "lost", source);
    ASSERT_TRUE(logger.addFileOutput(file));
    logger.log(LogLevel::info, "kept", source);
    logger.flush();
    // The test clock starts at 10:20:30 UTC, as the expected line shows.
    EXPECT_EQ(readText(file), "10:20:30.000 INFO LoggerManager.write(_:):72 - kept\n");
}

TEST_F(LoggerTest, AppendsToAnExistingFileAndEveryOutputGetsEveryEntry) {
    Logger logger("test");
    auto file = env.root() / "log.txt";
    // The line already in the file must survive, which shows the output appends instead of
    // truncating.
    std::ofstream(file) << "tunnel line\n";
    ASSERT_TRUE(logger.addFileOutput(file));
    // Adding the same path twice gives two outputs, so each entry is written twice. The 1.5 s
    // advance moves the time to 10:20:31.500.
    ASSERT_TRUE(logger.addFileOutput(file));
    env.advance(1.5);
    logger.log(LogLevel::info, "twice", source);
    logger.flush();
    EXPECT_EQ(logger.outputCount(), 2u);
    EXPECT_EQ(readText(file),
              "tunnel line\n"
              "10:20:31.500 INFO LoggerManager.write(_:):72 - twice\n"
              "10:20:31.500 INFO LoggerManager.write(_:):72 - twice\n");
}

// What may sit where the log should be: each is refused at once, nothing waits on it.
TEST_F(LoggerTest, AnOutputThatIsNoRegularFileInsideTheDataRootIsRefused) {
    Logger logger("test");
    // The file sits next to the data root, not inside it, so it counts as outside.
    const auto outside = env.root().parent_path() / (env.root().filename().string() + "-outside.txt");
    writeText(outside, "not the app's");
    writeText(env.root() / "plain-file", "x");
    std::filesystem::create_symlink(outside, env.root() / "link.log");
    ASSERT_EQ(::mkfifo((env.root() / "fifo.log").c_str(), 0600), 0);
    // The four paths are: under a regular file, a symlink to the outside file, a FIFO with no
    // reader, and the outside file itself. Each one must return false.
    for (const auto& file : {env.root() / "plain-file" / "log.txt", env.root() / "link.log", env.root() / "fifo.log", outside})
        EXPECT_FALSE(logger.addFileOutput(file)) << file;
    EXPECT_EQ(logger.outputCount(), 0u);
    // The outside file is unchanged, even though one of the refused paths links to it.
    EXPECT_EQ(readText(outside), "not the app's");
    std::filesystem::remove(outside);
}
