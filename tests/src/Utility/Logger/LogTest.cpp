/*
 * Checks the app's logging helpers and the analytics user update. One group covers writing a
 * printed line to a file output. Another covers reading the log file from the location stored in
 * user defaults, and emptying that log without touching files planted in its place. The last
 * covers the user id and properties handed to the analytics client. Every test runs with an
 * in-memory keychain installed and standard output captured, and TearDown undoes both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Storage/UserDefaultsHelper.h"
#include "Utility/Logger/AnalyticsUser.h"
#include "Utility/Logger/Log.h"
#include "Utility/Logger/LoggerManager.h"
#include "analytics/AnalyticsClient.h"
#include "foundation/Device.h"
#include "foundation/StandardOutput.h"
#include "foundation/UserDefaults.h"
#include "keychain/InMemoryKeychain.h"
#include "keychain/Keychain.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

class LogTest : public CorvelTest {
protected:
    void SetUp() override {
        // Keeps the keychain that was installed before, so TearDown can put it back after the
        // test.
        previousKeychain = Keychain::install(std::make_shared<InMemoryKeychain>());
        StandardOutput::beginCapture();
    }
    void TearDown() override {
        // Undoes SetUp in reverse order: capture ends first, then the earlier keychain returns.
        StandardOutput::endCapture();
        Keychain::install(previousKeychain);
    }
    std::shared_ptr<KeychainStore> previousKeychain;
};

TEST_F(LogTest, PrintingALineGivesThreeInfoEntries) {
    auto file = env.root() / "tunnel.log";
    // The test stops here if no file output could be added, since nothing would be read back.
    ASSERT_TRUE(appLogger().addFileOutput(file));
    Log().print("Opened MainVC");
    // Flushing before reading makes the entries written so far appear in the file.
    appLogger().flush();

    std::istringstream lines(readText(file));
    std::vector<std::string> entries;
    for (std::string line; std::getline(lines, line);) entries.push_back(line);
    ASSERT_EQ(entries.size(), 4u) << "the terminator entry ends with its own newline";
    const std::string prefix = " INFO LoggerManager.write(_:):72 - App logs: ";
    // Skipping the first 12 characters leaves only the level, source and message to compare, so
    // the leading part of an entry may vary.
    EXPECT_EQ(entries[0].substr(12), prefix);
    EXPECT_EQ(entries[1].substr(12), prefix + "Opened MainVC");
    EXPECT_EQ(entries[2].substr(12), prefix);
    EXPECT_EQ(entries[3], "");
}

TEST_F(LogTest, LogFileTextReadsTheStoredLocation) {
    auto& settings = UserDefaultsHelper::shared();
    EXPECT_EQ(logFileText(), "") << "nothing stored reads as \"0\"";

    auto folder = env.root() / "group dir";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "debug.log") << "line one\nline two\n";
    // The folder name holds a space, written as %20 in the file URL, so the location reads only if
    // the percent-encoding is decoded to reach the real folder.
    settings.setLogsURL("file://" + (env.root() / "group%20dir" / "debug.log").string());
    EXPECT_EQ(logFileText(), "line one\nline two\n");

    // A plain absolute path, with no file scheme, is accepted as well.
    settings.setLogsURL((folder / "debug.log").string());
    EXPECT_EQ(logFileText(), "line one\nline two\n");

    // A zero, an empty value, a relative path, a non-file URL and a malformed escape all read as
    // no log.
    for (const char* unusable : {"0", "", "relative/debug.log", "https://example.test/debug.log", "file://%zz"}) {
        settings.setLogsURL(unusable);
        EXPECT_EQ(logFileText(), "") << unusable;
    }
    settings.setLogsURL("file://" + (folder / "missing.log").string());
    EXPECT_EQ(logFileText(), "");
    settings.setLogsURL("file://" + folder.string());
    EXPECT_EQ(logFileText(), "") << "a folder is not a log";
}

// The log swapped for a link to a file outside, another user's file, or a FIFO:
// log-out empties nothing through it, nothing reads or waits on it. A second
// name of its own (a snapshot's) is read, and emptied as a file of its own.
TEST_F(LogTest, LogOutEmptiesTheLogButNothingPlantedInItsPlace) {
    auto& settings = UserDefaultsHelper::shared();
    const auto log = env.root() / "group" / "debug.log";
    writeText(log, "previous user\n");
    settings.setLogsURL(logFileURL(log));
    // A plain log file is emptied in place of the text of an earlier user.
    emptyLogFile();
    EXPECT_EQ(readText(log), "");

    const auto outside = Plants::outside(env, "log");
    writeText(log, "before the snapshot\n");
    Plants::hardLink(outside, log);
    // With a hard link to an outside file, the log still reads as its own text.
    EXPECT_EQ(logFileText(), "before the snapshot\n");
    emptyLogFile();
    EXPECT_EQ(readText(log), "");
    // The log reads empty while the linked outside file keeps its text, so emptying did not clear
    // the shared contents.
    EXPECT_EQ(readText(outside), "before the snapshot\n");
    // Each plant from Plants::atAFile replaces the log with something pointing at the outside
    // file; per the check after the loop, the FIFO comes last.
    for (const auto& plant : Plants::atAFile) {
        SCOPED_TRACE(plant.name);
        writeText(outside, "not the app's");
        // The old entry is removed so the plant can create its own at the log's path.
        std::filesystem::remove(log);
        plant.make(log, outside);
        EXPECT_EQ(logFileText(), "");
        emptyLogFile();
        EXPECT_EQ(readText(outside), "not the app's");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(log)) << "the FIFO, planted last, is left as it is";
    std::filesystem::remove(outside);
}

TEST_F(LogTest, AnalyticsUserWithoutStoredUserId) {
    DeviceInfo info = Device::current();
    // A language with a region, "ru-RU", is expected to reach analytics as "ru".
    info.preferredLanguages = {"ru-RU"};
    Device::setCurrent(info);
    updateAnalyticsUser();

    auto& analytics = AnalyticsClient::shared();
    // Without a stored user id no id is set, and the theme reads as "auto".
    EXPECT_FALSE(analytics.userId());
    EXPECT_EQ(analytics.userProperties(), (nlohmann::json{{"theme_id", "auto"}, {"language_id", "ru"}}));
}

TEST_F(LogTest, AnalyticsUserWithStoredIdThemeAndLanguage) {
    auto& settings = UserDefaultsHelper::shared();
    settings.setUserId("u-77");
    // A stored theme of 1 is expected as "light", and the stored app language "fa" is used
    // unchanged.
    settings.userDefaults().set("kAppTheme", 1);
    settings.setAppLanguage("fa");
    updateAnalyticsUser();

    auto& analytics = AnalyticsClient::shared();
    EXPECT_EQ(analytics.userId(), "u-77");
    EXPECT_EQ(analytics.userProperties(), (nlohmann::json{{"theme_id", "light"}, {"language_id", "fa"}}));
}
