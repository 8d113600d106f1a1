// Where state lives: the data root's rules and the folders below it.
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "ScopedEnv.h"
#include "foundation/Paths.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {

// Returns the permission bits of a path, including setuid, setgid and sticky, or 0 when stat
// fails. A missing folder therefore never compares equal to 0700.
unsigned modeOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}


class PathsTest : public CorvelTest {};

// The root stays env.root() even though XDG_DATA_HOME and HOME are both set. CORVEL_HOME outranks
// both, and the case relies on the fixture pointing it at env.root().
TEST_F(PathsTest, CorvelHomeComesFirst) {
    ScopedEnv xdg("XDG_DATA_HOME", (env.root() / "xdg").string());
    ScopedEnv home("HOME", (env.root() / "home").string());
    EXPECT_EQ(Paths::dataRoot(), env.root());
}

TEST_F(PathsTest, ThenTheXdgDataFolder) {
    // std::nullopt leaves CORVEL_HOME unset for this scope. The root then falls to a fixed
    // subfolder of XDG_DATA_HOME, which is expected to exist after the first call.
    ScopedEnv corvel("CORVEL_HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", (env.root() / "xdg").string());
    ScopedEnv home("HOME", (env.root() / "home").string());
    EXPECT_EQ(Paths::dataRoot(), env.root() / "xdg" / "corvel-vpn");
    EXPECT_TRUE(fs::is_directory(env.root() / "xdg" / "corvel-vpn"));
}

TEST_F(PathsTest, ThenTheHomeFolder) {
    ScopedEnv corvel("CORVEL_HOME", std::nullopt);
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", (env.root() / "home").string());
    EXPECT_EQ(Paths::dataRoot(), env.root() / "home" / ".local" / "share" / "corvel-vpn");
    // The HOME fallback uses .local/share with the same subfolder. The folder it creates must be
    // mode 0700, readable only by its owner.
    EXPECT_EQ(modeOf(env.root() / "home" / ".local" / "share" / "corvel-vpn"), 0700u);
}

// An empty CORVEL_HOME counts as unset. An empty or relative XDG_DATA_HOME is passed over as well,
// so both checks fall through to HOME.
TEST_F(PathsTest, EmptyValuesAndARelativeXdgFolderAreIgnored) {
    ScopedEnv corvel("CORVEL_HOME", "");
    ScopedEnv home("HOME", (env.root() / "home").string());
    {
        ScopedEnv xdg("XDG_DATA_HOME", "");
        EXPECT_EQ(Paths::dataRoot(), env.root() / "home" / ".local" / "share" / "corvel-vpn");
    }
    ScopedEnv xdg("XDG_DATA_HOME", "relative/data");
    EXPECT_EQ(Paths::dataRoot(), env.root() / "home" / ".local" / "share" / "corvel-vpn");
}

TEST_F(PathsTest, TheRootFollowsItsVariables) {
    // dataRoot reads the environment on each call. Changing CORVEL_HOME after a first call moves
    // the root and every folder derived from it.
    const fs::path first = Paths::dataRoot();
    ScopedEnv corvel("CORVEL_HOME", (env.root() / "elsewhere").string());
    EXPECT_NE(Paths::dataRoot(), first);
    EXPECT_EQ(Paths::documents(), env.root() / "elsewhere" / "Documents");
}

TEST_F(PathsTest, TheFoldersLiveUnderTheRootAndAreCreatedPrivate) {
    const fs::path root = env.root();
    // The defaults file sits directly in the root. Each folder is a fixed child of the root,
    // created on demand with mode 0700.
    EXPECT_EQ(Paths::userDefaultsFile().parent_path(), root);
    const std::pair<fs::path, fs::path> folders[] = {
        {Paths::documents(), root / "Documents"},
        {Paths::library(), root / "Library"},
        {Paths::keychainFolder(), root / "Keychain"},
        {Paths::appGroup(), root / "group.com.zuraruvov.team"},
    };
    for (const auto& [folder, expected] : folders) {
        EXPECT_EQ(folder, expected);
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }
    // appGroupIdentifier is the folder name the no-argument appGroup uses.
    EXPECT_STREQ(Paths::appGroupIdentifier, "group.com.zuraruvov.team");
}

TEST_F(PathsTest, AnAppGroupNeverLeavesTheRoot) {
    // Identifiers made of "..", an empty string, or one containing a slash must still yield a
    // folder directly under the root. The argument is never used as a path as given.
    for (const char* identifier : {"../escape", "..", "", "a/b"}) {
        const fs::path folder = Paths::appGroup(identifier);
        EXPECT_EQ(folder.parent_path(), env.root()) << identifier;
        EXPECT_TRUE(fs::is_directory(folder)) << identifier;
    }
}

TEST_F(PathsTest, AnAtomicWriteReplacesTheFileWholeWithItsMode) {
    const fs::path file = env.root() / "deep" / "folder" / "file.txt";
    // Missing parent folders are created. With no mode given the file gets 0600, and a later write
    // with 0644 replaces both the contents and the mode.
    ASSERT_TRUE(Paths::writeFileAtomically(file, "first"));
    EXPECT_EQ(readText(file), "first");
    EXPECT_EQ(modeOf(file), 0600u);
    // The explicit length of 17 keeps the embedded nul byte, which checks that the write copies
    // every byte rather than stopping at the first zero.
    ASSERT_TRUE(Paths::writeFileAtomically(file, std::string("second\0with a nul", 17), 0644));
    EXPECT_EQ(readText(file), std::string("second\0with a nul", 17));
    EXPECT_EQ(modeOf(file), 0644u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
    EXPECT_EQ(entries, 1u);  // no temporary file is left behind
}

TEST_F(PathsTest, AFailedAtomicWriteLeavesTheOldFile) {
    const fs::path file = env.root() / "kept.txt";
    ASSERT_TRUE(Paths::writeFileAtomically(file, "old"));
    // A directory cannot be replaced by a file: the rename fails.
    const fs::path blocked = env.root() / "blocked";
    fs::create_directories(blocked / "inside");
    // A rename cannot replace a directory with a file, so this write must fail. The directory and
    // its contents must remain.
    EXPECT_FALSE(Paths::writeFileAtomically(blocked, "new"));
    EXPECT_TRUE(fs::is_directory(blocked / "inside"));
    // A parent that is a file: nothing can be created there.
    EXPECT_FALSE(Paths::writeFileAtomically(file / "child.txt", "new"));
    // Neither failed write disturbs the earlier file.
    EXPECT_EQ(readText(file), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(env.root())) ++entries;
    EXPECT_EQ(entries, 2u);  // kept.txt and blocked; no temporary file
}

// Something planted at every start is set aside every time: the newest few
// stay for a look, older ones go, and other files' stay as they are.
TEST_F(PathsTest, SettingAsideKeepsTheNewestFewOfEachFile) {
    const fs::path file = env.root() / "UserDefaults.json";
    writeText(env.root() / "configurations.json.corrupt-1", "another store's");
    writeText(env.root() / "UserDefaults.json.corrupt-old", "not one of its numbers");
    // Each of six starts plants a fresh file and moves it aside. Each copy takes the next number:
    // 1, then 2, and so on up to 6.
    for (int start = 1; start <= 6; ++start) {
        writeText(file, "planted at start " + std::to_string(start));
        EXPECT_EQ(Paths::moveAside(file), env.root() / ("UserDefaults.json.corrupt-" + std::to_string(start)));
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(env.root())) left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // Only copies 4, 5 and 6 remain, so three copies are kept per file. The non-numeric
    // "corrupt-old" entry and the other store's copy are neither counted nor removed.
    EXPECT_EQ(left, (std::vector<std::string>{"UserDefaults.json.corrupt-4", "UserDefaults.json.corrupt-5", "UserDefaults.json.corrupt-6",
                                              "UserDefaults.json.corrupt-old", "configurations.json.corrupt-1"}));
    EXPECT_EQ(readText(env.root() / "UserDefaults.json.corrupt-6"), "planted at start 6");
    // Numbered past the highest even when a lower one is free.
    writeText(file, "planted at start 7");
    EXPECT_EQ(Paths::moveAside(file), env.root() / "UserDefaults.json.corrupt-7");
    // Making copy 7 drops copy 4, which leaves 5, 6 and 7.
    EXPECT_FALSE(fs::exists(env.root() / "UserDefaults.json.corrupt-4"));
}

}  // namespace
