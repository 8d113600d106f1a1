// Opening and replacing files under the data root: never through a link,
// never into anything but a regular file, never outside the root.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "foundation/DataFile.h"
#include "support/SmallDisk.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace fs = std::filesystem;

namespace {

class DataFileTest : public CorvelTest {
protected:
    void SetUp() override {
        outside = env.root().parent_path() / (env.root().filename().string() + "-outside");
        fs::create_directories(outside);
        writeText(outside / "victim.txt", "keep me");
    }
    void TearDown() override { fs::remove_all(outside); }

    // Opens with flags and writes "line"; the errno when the open is refused, 0 when it went through.
    static int appendLine(const fs::path& file, int flags = O_WRONLY | O_CREAT | O_APPEND) {
        errno = 0;
        auto fd = DataFile::open(file, flags);
        if (!fd) return errno;
        EXPECT_TRUE(DataFile::writeAll(fd.get(), "line\n"));
        return 0;
    }

    fs::path outside;
};

TEST_F(DataFileTest, AppendsAndTruncatesARegularFileCreatingItsFolders) {
    const fs::path file = env.root() / "Documents" / "logs" / "debug.log";
    EXPECT_EQ(appendLine(file), 0);
    EXPECT_EQ(appendLine(file), 0);
    EXPECT_EQ(readText(file), "line\nline\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    EXPECT_TRUE(DataFile::open(file, O_WRONLY | O_TRUNC));
    EXPECT_EQ(readText(file), "");
    // Without O_CREAT a missing file stays missing.
    errno = 0;
    EXPECT_FALSE(DataFile::open(env.root() / "absent.log", O_WRONLY | O_TRUNC));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(fs::exists(env.root() / "absent.log"));
}

// What may have been planted where the app writes, and why the write is refused.
TEST_F(DataFileTest, NothingButARegularFileInsideTheRootIsWritten) {
    const fs::path linkedFile = env.root() / "debug.log";
    fs::create_symlink(outside / "victim.txt", linkedFile);
    const fs::path linkedFolder = env.root() / "Documents";
    fs::create_directory_symlink(outside, linkedFolder);
    const fs::path fifo = env.root() / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directories(env.root() / "folder.log");

    struct Row {
        const char* what;
        fs::path file;
        int flags;
        int error;
    };
    const Row rows[] = {
        {"a link as the file, appended", linkedFile, O_WRONLY | O_CREAT | O_APPEND, ELOOP},
        {"a link as the file, truncated", linkedFile, O_WRONLY | O_TRUNC, ELOOP},
        {"a link as a folder on the way", linkedFolder / "victim.txt", O_WRONLY | O_APPEND, ENOTDIR},
        {"a new file through a linked folder", linkedFolder / "new.txt", O_WRONLY | O_CREAT, ENOTDIR},
        {"a FIFO nobody reads", fifo, O_WRONLY | O_CREAT | O_APPEND, EINVAL},
        {"a folder", env.root() / "folder.log", O_WRONLY | O_APPEND, EINVAL},
        {"a path outside the root", outside / "victim.txt", O_WRONLY | O_APPEND, EACCES},
        {"a path that climbs out", env.root() / ".." / (outside.filename().string()) / "victim.txt", O_WRONLY | O_APPEND, EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(appendLine(row.file, row.flags), row.error);
    }
    EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::exists(outside / "new.txt"));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
}

TEST_F(DataFileTest, AFifoWithAReaderIsRefusedWithoutWritingIntoIt) {
    const fs::path fifo = env.root() / "fifo.log";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(appendLine(fifo), EINVAL);
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the reader";
    ::close(reader);
}

TEST_F(DataFileTest, ADeviceIsNeverOpened) {
    const fs::path device = env.root() / "device.log";
    if (::mknod(device.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "no device nodes here";
    EXPECT_EQ(appendLine(device), EINVAL);
}

TEST_F(DataFileTest, AnAtomicWriteReplacesALinkAndLeavesItsTargetAlone) {
    const fs::path file = env.root() / "UserDefaults.json";
    fs::create_symlink(outside / "victim.txt", file);
    ASSERT_TRUE(DataFile::writeAtomically(file, "{}"));
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(file)));
    EXPECT_EQ(readText(file), "{}");
    EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
    // Outside the root nothing is written at all.
    EXPECT_FALSE(DataFile::writeAtomically(outside / "victim.txt", "new"));
    EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
}

TEST_F(DataFileTest, AStartRemovesTheTemporariesOfWritersThatDied) {
    const pid_t dead = ::fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string deadPid = std::to_string(dead);
    const fs::path folder = env.root() / "Library" / "Preferences";
    const fs::path stale[] = {env.root() / (".UserDefaults.json.tmp." + deadPid + ".0"),
                              folder / (".configurations.json.tmp." + deadPid + ".17")};
    const fs::path kept[] = {
        env.root() / ".UserDefaults.json.tmp.1.3",                                      // pid 1 runs
        env.root() / (".UserDefaults.json.tmp." + std::to_string(::getpid()) + ".4"),  // this process writes it
        env.root() / (".notes.tmp." + deadPid),                                         // not one of ours
        folder / "UserDefaults.json"};
    for (const auto& file : stale) writeText(file, "half");
    for (const auto& file : kept) writeText(file, "whole");

    EXPECT_EQ(DataFile::removeStaleTemporaries(env.root()), std::size(stale));
    for (const auto& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
}

TEST_F(DataFileTest, OnAFullDiskAWriteFailsAndKeepsTheOldFile) {
    SmallDisk disk(env.root(), 256 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const fs::path file = env.root() / "UserDefaults.json";
    ASSERT_TRUE(DataFile::writeAtomically(file, "old"));
    disk.fill();
    EXPECT_FALSE(DataFile::writeAtomically(file, std::string(8192, 'n')));
    EXPECT_EQ(readText(file), "old");
    size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(env.root()))
        if (entry.path().filename() != ".filler") ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left";

    disk.emptyAgain();
    EXPECT_TRUE(DataFile::writeAtomically(file, "new"));
    EXPECT_EQ(readText(file), "new");
}

}  // namespace
