/*
 * Tests LogAttachment::read, which takes a stored log location (a file URL or a plain path) and
 * returns the file's text only for a regular file inside the data root. Anything else gives an
 * empty string. A long log keeps only its tail within a size limit, which starts at a line start
 * or, when there is no line break, on a whole character. The fixture writes files under the test
 * environment's root and under a sibling folder, and TearDown removes the sibling.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include <sys/stat.h>

#include "Settings/LogAttachment.h"
#include "Utility/Logger/LoggerManager.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {
// Parent folders are created first, so a log can be written at any depth. Binary mode keeps the
// bytes exactly as given.
void writeText(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The data root, and a folder beside it whose name starts like the root's.
class LogAttachmentTest : public CorvelTest {
protected:
    void TearDown() override { fs::remove_all(outside); }

    // The path is passed as a file URL. The limit defaults to the production maximum, and tests
    // can shrink it.
    std::string read(const fs::path& file, std::size_t limit = LogAttachment::maximumSize) {
        return LogAttachment::read(logFileURL(file), env.root(), limit);
    }

    fs::path inside = env.root() / "group.com.zuraruvov.team" / "debug.log";
    // As a string, this path begins with the root's path, yet it lies outside the root. Only a
    // check on whole path components keeps it out.
    fs::path outside = fs::path(env.root().string() + "-outside");
};
}  // namespace

TEST_F(LogAttachmentTest, RegularFileInsideTheDataFolderIsAttachedWhole) {
    writeText(inside, "CONNECTED\nline two\n");
    EXPECT_EQ(read(inside), "CONNECTED\nline two\n");
    EXPECT_EQ(LogAttachment::read(inside.string(), env.root()), "CONNECTED\nline two\n") << "a plain path too";
}

// Each case leaves "kLogs" naming something that must not travel.
TEST_F(LogAttachmentTest, AnythingButARegularFileInsideTheDataFolderGivesNothing) {
    struct Case {
        const char* name;
        std::function<std::string()> storedURL;
    };
    writeText(inside, "own log\n");
    writeText(outside / "secrets.txt", "someone else's file\n");
    // Each URL comes from a lambda, so the links and the pipe a case needs are made only when the
    // loop reaches that case.
    const std::vector<Case> cases{
        {"nothing stored", [] { return std::string("0"); }},
        {"not a URL", [] { return std::string("logs/debug.log"); }},
        {"missing file", [&] { return logFileURL(inside.parent_path() / "missing.log"); }},
        {"outside the data folder", [&] { return logFileURL(outside / "secrets.txt"); }},
        {"climbing out with ..", [&] { return logFileURL(env.root() / ".." / outside.filename() / "secrets.txt"); }},
        {"the data folder itself", [&] { return logFileURL(env.root()); }},
        {"a folder", [&] { return logFileURL(inside.parent_path()); }},
        {"link to a file inside",
         [&] {
             fs::create_symlink(inside, env.root() / "inner-link.log");
             return logFileURL(env.root() / "inner-link.log");
         }},
        {"link to a file outside",
         [&] {
             fs::create_symlink(outside / "secrets.txt", env.root() / "outer-link.log");
             return logFileURL(env.root() / "outer-link.log");
         }},
        {"hard link to another user's file outside",
         [&] {
             // A hard link has no target path to resolve. Its entry sits inside the root but
             // shares the outside file's data, and the case still expects nothing.
             Plants::othersHardLink(env.root() / "hard-link.log", outside / "secrets.txt");
             return logFileURL(env.root() / "hard-link.log");
         }},
        {"linked folder leading outside",
         [&] {
             fs::create_directory_symlink(outside, env.root() / "linked");
             return logFileURL(env.root() / "linked" / "secrets.txt");
         }},
        {"a pipe",
         [&] {
             const auto pipe = env.root() / "pipe.log";
             ::mkfifo(pipe.c_str(), 0600);
             // A FIFO has a name inside the root but is not a regular file. Reading one with no
             // writer blocks, so it has to be refused rather than read.
             return logFileURL(pipe);
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(LogAttachment::read(c.storedURL(), env.root()), "") << c.name;
}

TEST_F(LogAttachmentTest, LongLogIsCutToItsEndAtALineStart) {
    std::string text;
    // Lines of roughly 65 to 70 bytes are added until the text passes the limit by 40,000 bytes,
    // so the cut lands well inside the file.
    for (int line = 0; text.size() < LogAttachment::maximumSize + 40'000; ++line)
        text += "12:00:00.000 INFO LoggerManager.write(_:):72 - App logs: entry " + std::to_string(line) + "\n";
    writeText(inside, text);

    const auto attached = read(inside);
    ASSERT_LE(attached.size(), LogAttachment::maximumSize);
    // A 100-byte margin is more than one line, so the only loss allowed is the partial line at the
    // cut.
    EXPECT_GT(attached.size(), LogAttachment::maximumSize - 100) << "only the cut line is dropped";
    // An rfind at position 0 only asks whether the attachment starts with a timestamp, that is, at
    // a line start.
    EXPECT_EQ(attached.rfind("12:00:00.000 INFO", 0), 0u);
    // The attachment must be exactly the file's last bytes, with nothing dropped from the end.
    EXPECT_EQ(text.substr(text.size() - attached.size()), attached);
}

TEST_F(LogAttachmentTest, CutWithoutALineBreakStartsOnAWholeCharacter) {
    writeText(inside, "\xd0\x9b\xd0\xbe\xd0\xb3");  // "Лог", two bytes a letter
    // Six bytes with a limit of 5: the last five start in the middle of the first letter, so that
    // stray byte is dropped and the last two letters remain, four bytes.
    EXPECT_EQ(read(inside, 5), "\xd0\xbe\xd0\xb3");
}
