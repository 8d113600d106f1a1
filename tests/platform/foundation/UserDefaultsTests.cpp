// The user-defaults store: typed reads, the stored file, and what happens when
// the file is bad or its writer dies mid-write.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ScopedEnv.h"
#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"
#include "support/FifoRescue.h"
#include "support/Plants.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {



std::vector<fs::path> filesBeside(const fs::path& file, const std::string& marker) {
    std::vector<fs::path> found;
    if (!fs::is_directory(file.parent_path())) return found;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().find(marker) != std::string::npos) found.push_back(entry.path());
    return found;
}

class UserDefaultsTest : public CorvelTest {
protected:
    fs::path file() { return env.root() / "store" / "defaults.json"; }
};

// One row per stored type: which typed reads answer for it.
struct FallbackRow {
    const char* name;
    PropertyValue value;
    bool boolean, integer, doubleValue, string, data, array, dictionary;
};

TEST_F(UserDefaultsTest, TypedReadsAnswerNoneForAnotherTypeOrAnAbsentKey) {
    const FallbackRow rows[] = {
        //  name        value                              bool   int    double string data   array  dict
        {"bool", true, true, false, false, false, false, false, false},
        {"int", 42, false, true, true, false, false, false, false},
        {"double", 4.5, false, false, true, false, false, false, false},
        {"string", "text", false, false, false, true, false, false, false},
        {"data", Data{1, 2, 3}, false, false, false, false, true, false, false},
        {"array", PropertyArray{1, "x"}, false, false, false, false, false, true, false},
        {"dictionary", PropertyDictionary{{"k", "v"}}, false, false, false, false, false, false, true},
    };
    UserDefaults store(file());
    for (const auto& row : rows) store.set(row.name, row.value);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(store.object(row.name), row.value);
        EXPECT_EQ(store.boolean(row.name).has_value(), row.boolean);
        EXPECT_EQ(store.integer(row.name).has_value(), row.integer);
        EXPECT_EQ(store.doubleValue(row.name).has_value(), row.doubleValue);
        EXPECT_EQ(store.string(row.name).has_value(), row.string);
        EXPECT_EQ(store.data(row.name).has_value(), row.data);
        EXPECT_EQ(store.array(row.name).has_value(), row.array);
        EXPECT_EQ(store.dictionary(row.name).has_value(), row.dictionary);
    }
    EXPECT_EQ(store.boolean("bool"), true);
    EXPECT_EQ(store.integer("int"), 42);
    EXPECT_EQ(store.doubleValue("int"), 42.0);
    EXPECT_EQ(store.doubleValue("double"), 4.5);
    EXPECT_EQ(store.string("string"), "text");
    EXPECT_EQ(store.data("data"), (Data{1, 2, 3}));
    EXPECT_EQ(store.array("array"), (PropertyArray{1, "x"}));
    EXPECT_EQ(store.dictionary("dictionary"), (PropertyDictionary{{"k", "v"}}));

    EXPECT_EQ(store.object("absent"), std::nullopt);
    EXPECT_EQ(store.boolean("absent"), std::nullopt);
    EXPECT_EQ(store.integer("absent"), std::nullopt);
    EXPECT_EQ(store.doubleValue("absent"), std::nullopt);
    EXPECT_EQ(store.string("absent"), std::nullopt);
    EXPECT_EQ(store.data("absent"), std::nullopt);
    EXPECT_EQ(store.array("absent"), std::nullopt);
    EXPECT_EQ(store.dictionary("absent"), std::nullopt);
}

TEST_F(UserDefaultsTest, EveryTypeSurvivesTheFile) {
    const PropertyDictionary values{
        {"bool", false},
        {"int", std::int64_t{-9007199254740993}},
        {"double", 0.1},
        {"string", "فارسی and \xF0\x9F\x9A\x80"},
        {"data", Data{0, 255, 10, 13}},
        {"array", PropertyArray{true, 1, 1.5, "s", Data{9}, PropertyArray{}, PropertyDictionary{{"a", 1}}}},
        {"dictionary", PropertyDictionary{{"inner", PropertyDictionary{{"list", PropertyArray{"x", "y"}}}}}},
        {"$data", "a key that looks like a tag"},
    };
    {
        UserDefaults writer(file());
        for (const auto& [key, value] : values) writer.set(key, value);
    }
    UserDefaults reader(file());
    EXPECT_EQ(reader.dictionaryRepresentation(), values);
    EXPECT_EQ(reader.doubleValue("double"), 0.1);
}

TEST_F(UserDefaultsTest, AWriteIsInTheFileBeforeItReturns) {
    UserDefaults writer(file());
    writer.set("kAutoStartVPN", true);
    EXPECT_EQ(UserDefaults(file()).boolean("kAutoStartVPN"), true);
    writer.set("kAutoStartVPN", false);
    EXPECT_EQ(UserDefaults(file()).boolean("kAutoStartVPN"), false);
    writer.removeObject("kAutoStartVPN");
    EXPECT_EQ(UserDefaults(file()).object("kAutoStartVPN"), std::nullopt);
    EXPECT_EQ(writer.object("kAutoStartVPN"), std::nullopt);
}

TEST_F(UserDefaultsTest, SeveralChangesAreOneWrite) {
    UserDefaults store(file());
    ASSERT_TRUE(store.set("kProxyServer", "old.example"));
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Each write makes a temporary file of its own.
    ASSERT_GE(::inotify_add_watch(watch, file().parent_path().c_str(), IN_CREATE), 0);
    EXPECT_TRUE(store.set(UserDefaults::Changes{{"kProxyServer", "new.example"}, {"kProxyPort", "8080"}, {"kProxyLogin", std::nullopt}}));
    alignas(inotify_event) char buffer[4096];
    int writes = 0;
    for (ssize_t length; (length = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (ssize_t offset = 0; offset < length; offset += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(buffer + offset)->len)
            ++writes;
    ::close(watch);
    EXPECT_EQ(writes, 1);
    UserDefaults reader(file());
    EXPECT_EQ(reader.string("kProxyServer"), "new.example");
    EXPECT_EQ(reader.string("kProxyPort"), "8080");
}

TEST_F(UserDefaultsTest, AWriteThatFailsChangesNothingInMemoryEither) {
    SmallDisk disk(env.root(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    UserDefaults store(file());
    ASSERT_TRUE(store.set("kAppTheme", 1));
    ASSERT_TRUE(store.set("kProxyPort", "80"));
    disk.fill();

    EXPECT_FALSE(store.set("kAppTheme", 2));
    EXPECT_FALSE(store.removeObject("kProxyPort"));
    EXPECT_FALSE(store.set(UserDefaults::Changes{{"kAppTheme", 2}, {"kProxyPort", "8080"}}));
    EXPECT_EQ(store.integer("kAppTheme"), 1);
    EXPECT_EQ(store.string("kProxyPort"), "80");
    // Storing what is stored already needs no room.
    EXPECT_TRUE(store.set("kAppTheme", 1));
    EXPECT_EQ(UserDefaults(file()).dictionaryRepresentation(), store.dictionaryRepresentation());

    disk.emptyAgain();
    EXPECT_TRUE(store.set("kAppTheme", 2));
    EXPECT_EQ(UserDefaults(file()).integer("kAppTheme"), 2);
}

TEST_F(UserDefaultsTest, AKeysRevisionChangesWithEachChangeOrRemovalOfItsValueOnly) {
    UserDefaults store(file());
    const auto unchanged = store.revision("kUserSettings");
    store.set("kServer", "7");
    store.removeObject("kAbsent");
    EXPECT_EQ(store.revision("kUserSettings"), unchanged) << "other keys, and removing nothing";

    std::vector<std::uint64_t> seen{unchanged};
    store.set("kUserSettings", Data{1});
    seen.push_back(store.revision("kUserSettings"));
    store.set("kUserSettings", Data{1});
    EXPECT_EQ(store.revision("kUserSettings"), seen.back()) << "the value it holds already";
    store.set("kUserSettings", Data{2});
    seen.push_back(store.revision("kUserSettings"));
    store.removeObject("kUserSettings");
    seen.push_back(store.revision("kUserSettings"));
    // Another store of the same file, read afresh: none of its revisions was handed out before.
    seen.push_back(UserDefaults(file()).revision("kUserSettings"));
    seen.push_back(UserDefaults(file()).revision("kServer"));
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a revision repeated";
}

TEST_F(UserDefaultsTest, TheFileHasMode0600) {
    const mode_t previousMask = ::umask(0);
    UserDefaults store(file());
    store.set("key", "value");
    ::umask(previousMask);
    struct stat info {};
    ASSERT_EQ(::stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(UserDefaultsTest, AMissingFileReadsEmptyAndIsNotCreatedByReading) {
    UserDefaults store(file());
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(filesBeside(file(), "corrupt").empty());
}

TEST_F(UserDefaultsTest, ACorruptFileReadsEmptyAndIsMovedAsideNotOverwritten) {
    fs::create_directories(file().parent_path());
    const std::string garbage = "{\"kDomen\": \"half-writ";
    writeText(file(), garbage);
    UserDefaults store(file());
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    const auto aside = filesBeside(file(), ".corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(aside[0]), garbage);

    store.set("kDomen", "127.0.0.1");
    EXPECT_EQ(readText(aside[0]), garbage);
    EXPECT_EQ(UserDefaults(file()).string("kDomen"), "127.0.0.1");
}

TEST_F(UserDefaultsTest, EveryKindOfBadFileIsMovedAsideAndTheNewestAreKept) {
    fs::create_directories(file().parent_path());
    // The last one nests far deeper than reading it may recurse.
    const std::string deep = [] {
        std::string text;
        for (int i = 0; i < 100000; ++i) text += "{\"a\":";
        return text + "1" + std::string(100000, '}');
    }();
    const std::string bad[] = {"", "[1, 2, 3]", "{\"a\": null}", "\"text\"", "{\"a\": {\"$data\": \"?\"}}", "\xFF\xFE", deep};
    for (const auto& text : bad) {
        writeText(file(), text);
        UserDefaults store(file());
        EXPECT_TRUE(store.dictionaryRepresentation().empty()) << text.substr(0, 40);
        EXPECT_FALSE(fs::exists(file())) << text.substr(0, 40);
    }
    // A file planted at every start fills no disk: the last three are kept for a look.
    const auto aside = filesBeside(file(), ".corrupt-");
    ASSERT_EQ(aside.size(), 3u);
    std::vector<std::string> contents;
    for (const auto& path : aside) contents.push_back(readText(path));
    for (const auto& text : {bad[4], bad[5], bad[6]})
        EXPECT_NE(std::find(contents.begin(), contents.end(), text), contents.end()) << text.substr(0, 40);
}

TEST_F(UserDefaultsTest, AnUnreadableFileReadsEmptyAndIsMovedAside) {
    // Something that cannot be read as a file sits where the store should be.
    fs::create_directories(file() / "not-a-file");
    UserDefaults store(file());
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    const auto aside = filesBeside(file(), ".corrupt-");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::is_directory(aside[0] / "not-a-file"));
    store.set("k", 1);
    EXPECT_EQ(UserDefaults(file()).integer("k"), 1);
}

// Planted in the store's place: nothing outside is read or written through
// it, no read waits on it, and it is set aside as damage is.
TEST_F(UserDefaultsTest, ALinkFifoOrHardLinkAtTheFileIsSetAsideUnread) {
    const fs::path outside = Plants::outside(env, "defaults");
    const std::string theirs = "{\"kDomen\": \"outside.test\"}";
    for (const auto& plant : Plants::atAFile) {
        SCOPED_TRACE(plant.name);
        fs::remove_all(file().parent_path());
        writeText(outside, theirs);
        fs::create_directories(file().parent_path());
        plant.make(file(), outside);
        FifoRescue rescue(file());
        UserDefaults store(file());
        EXPECT_FALSE(rescue.dismiss()) << "the read blocked";
        EXPECT_EQ(store.string("kDomen"), std::nullopt);
        EXPECT_EQ(filesBeside(file(), ".corrupt-").size(), 1u);
        EXPECT_TRUE(store.set("kDomen", "127.0.0.1"));
        EXPECT_EQ(readText(outside), theirs);
        EXPECT_EQ(UserDefaults(file()).string("kDomen"), "127.0.0.1");
    }
    fs::remove(outside);
}

// A snapshot of the data root (`cp -al`) gives the file a second name: the
// settings are read as they are, and the next write replaces the file, so
// the snapshot keeps its bytes.
TEST_F(UserDefaultsTest, AFileWithASecondNameIsReadAndTheOtherNameNeverWritten) {
    const fs::path snapshot = Plants::outside(env, "snapshot");
    {
        UserDefaults store(file());
        ASSERT_TRUE(store.set("kPrivacyShowed", true));
    }
    fs::create_hard_link(file(), snapshot);
    const std::string before = readText(snapshot);
    UserDefaults store(file());
    EXPECT_EQ(store.boolean("kPrivacyShowed"), true);
    EXPECT_TRUE(filesBeside(file(), ".corrupt-").empty());
    EXPECT_TRUE(store.set("kServer", "7"));
    EXPECT_EQ(readText(snapshot), before);
    EXPECT_EQ(UserDefaults(file()).string("kServer"), "7");
    fs::remove(snapshot);
}

// What the store writes it reads back at the next start: a change that would
// take the file past what a read takes is refused, and changes nothing.
TEST_F(UserDefaultsTest, AValueTheFileCannotHoldIsRefusedAndWhatFitsReadsBack) {
    UserDefaults store(file());
    ASSERT_TRUE(store.set("kPrivacyShowed", true));
    // Data is kept as base64: 4 bytes of file for 3 of value.
    const Data fits(DataFile::sizeLimit / 4 * 3 - 1024, 7);
    ASSERT_TRUE(store.set("kUserSettings", fits));
    EXPECT_EQ(UserDefaults(file()).data("kUserSettings"), fits);

    EXPECT_FALSE(store.set("kUserSettings", Data(DataFile::sizeLimit / 4 * 3 + 1024, 8)));
    EXPECT_FALSE(store.set("kProxyLogin", std::string(DataFile::sizeLimit, 'l')));
    EXPECT_EQ(store.data("kUserSettings"), fits);
    EXPECT_EQ(store.string("kProxyLogin"), std::nullopt);
    UserDefaults next(file());
    EXPECT_EQ(next.boolean("kPrivacyShowed"), true);
    EXPECT_EQ(next.data("kUserSettings"), fits);
    EXPECT_TRUE(filesBeside(file(), ".corrupt-").empty());
}

// A read that fails for a reason other than the file (the disk) says
// nothing about it: the file stays where it is, and no write replaces it
// before it could be read.
TEST_F(UserDefaultsTest, AFileThatCouldNotBeReadStaysAndIsNotWrittenOverUnread) {
    {
        UserDefaults writer(file());
        ASSERT_TRUE(writer.set("kPrivacyShowed", true));
    }
    DataFile::testing::setBeforeOpen([](int, const std::string&) { return EIO; });
    UserDefaults store(file());
    EXPECT_FALSE(store.set("kServer", "7"));
    DataFile::testing::setBeforeOpen({});
    EXPECT_EQ(store.boolean("kPrivacyShowed"), std::nullopt);
    EXPECT_TRUE(filesBeside(file(), ".corrupt-").empty());
    EXPECT_EQ(UserDefaults(file()).boolean("kPrivacyShowed"), true);
    // Once it can be read, a write keeps what it held.
    EXPECT_TRUE(store.set("kServer", "7"));
    EXPECT_EQ(store.boolean("kPrivacyShowed"), true);
    UserDefaults reader(file());
    EXPECT_EQ(reader.boolean("kPrivacyShowed"), true);
    EXPECT_EQ(reader.string("kServer"), "7");
}

TEST_F(UserDefaultsTest, ManyThreadsMayWriteAtOnce) {
    UserDefaults store(file());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 15; ++i) {
                const std::string key = "t" + std::to_string(t) + "-" + std::to_string(i);
                store.set(key, i);
                EXPECT_EQ(store.integer(key), i);
            }
        });
    for (auto& thread : threads) thread.join();
    const auto stored = UserDefaults(file()).dictionaryRepresentation();
    EXPECT_EQ(stored.size(), 60u);
    EXPECT_EQ(stored, store.dictionaryRepresentation());
}

TEST_F(UserDefaultsTest, StandardFollowsTheDataRoot) {
    UserDefaults& first = UserDefaults::standard();
    EXPECT_EQ(first.file(), Paths::userDefaultsFile());
    EXPECT_EQ(first.file().parent_path(), env.root());
    first.set("userId", "first");

    const fs::path otherRoot = env.root() / "other-root";
    {
        ScopedEnv home("CORVEL_HOME", otherRoot.string());
        UserDefaults& second = UserDefaults::standard();
        EXPECT_EQ(second.file().parent_path(), otherRoot);
        EXPECT_EQ(second.string("userId"), std::nullopt);
        second.set("userId", "second");
        EXPECT_EQ(first.string("userId"), "first");  // an earlier reference stays usable
    }
    EXPECT_EQ(UserDefaults::standard().string("userId"), "first");
    EXPECT_EQ(&UserDefaults::standard(), &UserDefaults::standard());
}

// Blocks until the folder watched by inotifyFd reports an event of one of the
// kinds in mask on a temporary file of the store, or ten seconds pass (a guard
// against a dead writer, not a wait for time). Returns whether one came.
bool awaitTemporaryFileEvent(int inotifyFd, std::uint32_t mask) {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        pollfd ready{inotifyFd, POLLIN, 0};
        if (::poll(&ready, 1, 10000) != 1) return false;
        const ssize_t length = ::read(inotifyFd, buffer, sizeof buffer);
        if (length <= 0) return false;
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            if ((event->mask & mask) && event->len > 0 && std::string(event->name).find(".tmp.") != std::string::npos)
                return true;
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void discardEvents(int inotifyFd) {
    char buffer[4096];
    while (::read(inotifyFd, buffer, sizeof buffer) > 0) {
    }
}

// A writer killed with SIGKILL in the middle of a loop of writes always leaves
// a file that reads back as one of the states it wrote, never a torn one. The
// kill is timed by the file system's own events: as the temporary file is
// created, as bytes land in it, as it is closed, or between two writes.
TEST_F(UserDefaultsTest, AWriterKilledMidWriteLeavesAWrittenState) {
    constexpr size_t blobSize = 128 * 1024;
    const std::uint32_t killPoints[] = {IN_CREATE, IN_MODIFY, IN_CLOSE_WRITE, 0};
    int killedInsideAWrite = 0;  // rounds that left a temporary file behind
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path store = env.root() / ("killed-" + std::to_string(round)) / "defaults.json";
        fs::create_directories(store.parent_path());
        const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, store.parent_path().c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE), 0);
        int acks[2];
        ASSERT_EQ(::pipe(acks), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(acks[0]);
            UserDefaults writer(store);
            for (std::int64_t state = 1;; ++state) {
                writer.set("record", PropertyDictionary{{"state", state},
                                                         {"blob", Data(blobSize, static_cast<std::uint8_t>(state % 251))}});
                if (::write(acks[1], &state, sizeof state) != static_cast<ssize_t>(sizeof state)) ::_exit(1);
            }
        }
        ::close(acks[1]);
        // Let the child finish a few writes, then kill it at this round's point.
        std::int64_t acknowledged = 0;
        bool heard = true;
        for (int i = 0; i < 1 + round / 4 && heard; ++i)
            heard = ::read(acks[0], &acknowledged, sizeof acknowledged) == static_cast<ssize_t>(sizeof acknowledged);
        const std::uint32_t killPoint = killPoints[round % 4];
        if (heard && killPoint != 0) {
            discardEvents(watch);
            heard = awaitTemporaryFileEvent(watch, killPoint);
        }
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(acks[0]);
        ::close(watch);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        ASSERT_TRUE(heard) << "the writer stopped before it was killed";

        if (!filesBeside(store, ".tmp.").empty()) ++killedInsideAWrite;
        UserDefaults reader(store);
        EXPECT_TRUE(filesBeside(store, ".corrupt-").empty());
        const auto record = reader.dictionary("record");
        ASSERT_TRUE(record.has_value());
        const auto state = record->at("state").asInteger();
        const auto blob = record->at("blob").asData();
        ASSERT_TRUE(state && blob);
        EXPECT_GE(*state, acknowledged);  // an acknowledged write is never lost
        EXPECT_EQ(blob->size(), blobSize);
        EXPECT_EQ(std::count(blob->begin(), blob->end(), static_cast<std::uint8_t>(*state % 251)),
                  static_cast<std::ptrdiff_t>(blobSize));
    }
    // Killing as the temporary file appears leaves it half made at least then.
    EXPECT_GT(killedInsideAWrite, 0);
    RecordProperty("killedInsideAWrite", killedInsideAWrite);
}

}  // namespace
