// Opening and replacing files under the data root: never through a link,
// never into anything but a regular file, never outside the root.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "foundation/DataFile.h"
#include "foundation/Paths.h"
#include "support/Plants.h"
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
    const fs::path hardLink = env.root() / "events.jsonl";
    Plants::othersHardLink(hardLink, outside / "victim.txt");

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
        {"another user's file under a second name, appended", hardLink, O_WRONLY | O_CREAT | O_APPEND, EMLINK},
        {"another user's file under a second name, truncated", hardLink, O_WRONLY | O_TRUNC, EMLINK},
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

// Reads take the same road: a planted name leaks nothing from outside and
// holds nobody (a FIFO without a writer would block a plain open for good).
TEST_F(DataFileTest, OnlyARegularFileOfItsOwnInsideTheRootIsRead) {
    writeText(env.root() / "store.json", "{}");
    fs::create_symlink(outside / "victim.txt", env.root() / "link.json");
    fs::create_directory_symlink(outside, env.root() / "Library");
    ASSERT_EQ(::mkfifo((env.root() / "fifo.json").c_str(), 0600), 0);
    fs::create_directories(env.root() / "folder.json");
    writeText(outside / "mine.txt", "mine");
    fs::create_hard_link(outside / "mine.txt", env.root() / "snapshot.json");
    Plants::othersHardLink(env.root() / "hard.json", outside / "victim.txt");
    writeText(env.root() / "large.json", std::string(100, 'x'));

    struct Row {
        const char* what;
        fs::path file;
        int error;  // 0: read
    };
    const Row rows[] = {
        {"a regular file", env.root() / "store.json", 0},
        {"no file", env.root() / "absent.json", ENOENT},
        {"a link", env.root() / "link.json", ELOOP},
        {"a linked folder on the way", env.root() / "Library" / "victim.txt", ENOTDIR},
        {"a FIFO without a writer", env.root() / "fifo.json", EINVAL},
        {"a folder", env.root() / "folder.json", EINVAL},
        {"a second name of the user's own file", env.root() / "snapshot.json", 0},
        {"a second name of another user's file", env.root() / "hard.json", EMLINK},
        {"more than the limit", env.root() / "large.json", EFBIG},
        {"a path outside the root", outside / "victim.txt", EACCES},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const auto contents = DataFile::read(row.file, 64);
        EXPECT_EQ(contents.error, row.error);
        EXPECT_EQ(contents.bytes.has_value(), row.error == 0);
        EXPECT_EQ(contents.missing(), row.error == ENOENT);
    }
    EXPECT_EQ(DataFile::read(env.root() / "store.json").bytes, std::optional<std::string>("{}"));
    EXPECT_EQ(DataFile::read(env.root() / "snapshot.json").bytes, std::optional<std::string>("mine"));
}

// A second name of the app's own file, as a snapshot of the data root made
// with `cp -al` leaves at every file: the file is read as it is, and before
// it is written it becomes a file of its own (a copy renamed over its path),
// so the other name keeps its bytes.
TEST_F(DataFileTest, AFileWithAnotherNameIsWrittenOnlyAsAFileOfItsOwn) {
    struct Row {
        const char* what;
        int flags;
        const char* after;  // what the path holds after "line\n" is written through the descriptor
    };
    const Row rows[] = {
        {"appended", O_WRONLY | O_APPEND, "kept\nline\n"},
        {"appended, opened for reading too", O_RDWR | O_APPEND, "kept\nline\n"},
        {"written from the start", O_WRONLY, "line\n"},
        {"emptied", O_WRONLY | O_TRUNC, "line\n"},
    };
    const fs::path file = env.root() / "Library" / "events.jsonl";
    const fs::path snapshot = outside / "events.jsonl";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove(file);
        fs::remove(snapshot);
        writeText(file, "kept\n");
        ::chmod(file.c_str(), 0640);
        fs::create_hard_link(file, snapshot);
        {
            auto fd = DataFile::open(file, row.flags);
            ASSERT_TRUE(fd) << std::strerror(errno);
            EXPECT_TRUE(DataFile::writeAll(fd.get(), "line\n"));
        }
        EXPECT_EQ(readText(file), row.after);
        EXPECT_EQ(readText(snapshot), "kept\n");
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
        EXPECT_EQ(info.st_mode & 07777, 0640u) << "the copy keeps the file's mode";
        ASSERT_EQ(::stat(snapshot.c_str(), &info), 0);
        EXPECT_EQ(info.st_nlink, 1u);
    }
    // Read, it stays shared: nothing is written.
    fs::remove(file);
    fs::create_hard_link(snapshot, file);
    EXPECT_TRUE(DataFile::open(file, O_RDONLY));
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    std::size_t temporaries = 0;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        if (entry.path().filename().string().find(".tmp.") != std::string::npos) ++temporaries;
    EXPECT_EQ(temporaries, 0u);
}

// Its copy goes over the name only when the name still holds the file copied:
// one put there meanwhile (another writer's replacement) is left to the next open.
TEST_F(DataFileTest, AFilePutAtTheNameWhileItsSharedOneIsCopiedIsNotOverwritten) {
    const fs::path file = env.root() / "Library" / "events.jsonl";
    const fs::path snapshot = outside / "events.jsonl";
    writeText(file, "kept\n");
    fs::create_hard_link(file, snapshot);
    DataFile::testing::setBeforeReplace([&](int, const std::string&) {
        writeText(file.string() + ".newer", "newer\n");
        fs::rename(file.string() + ".newer", file);
    });
    EXPECT_EQ(appendLine(file, O_WRONLY | O_APPEND), EAGAIN);
    DataFile::testing::setBeforeReplace({});
    EXPECT_EQ(readText(file), "newer\n");
    EXPECT_EQ(readText(snapshot), "kept\n");
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
    EXPECT_EQ(appendLine(file, O_WRONLY | O_APPEND), 0) << "the next open takes what is there";
    EXPECT_EQ(readText(file), "newer\nline\n");
}

// Kestrin runs as root on the app's folders: a file with other names there is
// read only when it is the folder owner's, the app's user, never root's own
// (which a user could link in where the system lets them).
TEST_F(DataFileTest, AFileWithOtherNamesIsReadOnlyWhenItIsTheFolderOwners) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to own files as another user";
    constexpr uid_t user = 65534;
    const fs::path group = env.root() / "group";
    fs::create_directories(group);
    ASSERT_EQ(::chown(group.c_str(), user, user), 0);
    writeText(outside / "users.txt", "the user's");
    ASSERT_EQ(::chown((outside / "users.txt").c_str(), user, user), 0);
    fs::create_hard_link(outside / "users.txt", group / "profiles.json");
    fs::create_hard_link(outside / "victim.txt", group / "root.json");
    EXPECT_EQ(DataFile::read(group / "profiles.json").bytes, std::optional<std::string>("the user's"));
    EXPECT_EQ(DataFile::read(group / "root.json").error, EMLINK);
}

// What is put at the name after it was checked and before it is opened: the
// open itself (O_NOFOLLOW) and the check of what it opened refuse it, or give
// the user's own file under a second name a file of its own.
TEST_F(DataFileTest, SomethingSwappedInBetweenTheChecksAndTheOpenIsNeverWrittenThrough) {
    const fs::path file = env.root() / "debug.log";
    const std::string victim = (outside / "victim.txt").string();
    struct Row {
        const char* what;
        std::function<void(int folder, const std::string& name)> swap;
        int error;
    };
    writeText(outside / "others.txt", "keep me");
    Plants::othersHardLink(outside / "others-link.txt", outside / "others.txt");  // others.txt is another user's now
    const std::string others = (outside / "others.txt").string();
    const Row rows[] = {
        {"a link to a file outside", [&](int folder, const std::string& name) { ::symlinkat(victim.c_str(), folder, name.c_str()); }, ELOOP},
        {"a hard link to another user's file outside",
         [&](int folder, const std::string& name) { ::linkat(AT_FDCWD, others.c_str(), folder, name.c_str(), 0); }, EMLINK},
        // The user's own: the write goes to a file of its own.
        {"a hard link to a file outside",
         [&](int folder, const std::string& name) { ::linkat(AT_FDCWD, victim.c_str(), folder, name.c_str(), 0); }, 0},
        {"a FIFO with a reader", [&](int folder, const std::string& name) { ::mkfifoat(folder, name.c_str(), 0600); }, EINVAL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        writeText(file, "checked\n");
        int reader = -1;
        DataFile::testing::setBeforeOpen([&](int folder, const std::string& name) {
            ::unlinkat(folder, name.c_str(), 0);
            row.swap(folder, name);
            if (fs::is_fifo(fs::symlink_status(file))) reader = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            return 0;
        });
        EXPECT_EQ(appendLine(file, O_WRONLY | O_APPEND), row.error);
        if (row.error) {
            EXPECT_FALSE(DataFile::read(file).bytes) << "nor read";
        }
        DataFile::testing::setBeforeOpen({});
        EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
        EXPECT_EQ(readText(outside / "others.txt"), "keep me");
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "nothing reached the FIFO's reader";
            ::close(reader);
        }
        fs::remove(file);
    }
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

// What a store writes, it reads back: a write past the read's limit is refused whole.
TEST_F(DataFileTest, AnAtomicWriteTakesNoMoreThanAReadDoes) {
    const fs::path file = env.root() / "UserDefaults.json";
    const std::string largest(DataFile::sizeLimit, 'x');
    ASSERT_TRUE(DataFile::writeAtomically(file, largest));
    EXPECT_EQ(DataFile::read(file).bytes, largest);
    errno = 0;
    EXPECT_FALSE(DataFile::writeAtomically(file, largest + "x"));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(fs::file_size(file), DataFile::sizeLimit) << "the old file stays";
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

// pid 1 answers EPERM to anyone but root: a process of another user still runs.
TEST_F(DataFileTest, TheTemporaryOfAProcessThatCannotBeSignalledIsKept) {
    constexpr pid_t otherUsers = 4242;  // 4343 has ended
    DataFile::testing::setSignalProbe([](pid_t pid) { return pid == otherUsers ? EPERM : ESRCH; });
    const fs::path kept = env.root() / ".UserDefaults.json.tmp.4242.0";
    const fs::path stale = env.root() / ".UserDefaults.json.tmp.4343.0";
    writeText(kept, "being written");
    writeText(stale, "half");
    EXPECT_EQ(DataFile::removeStaleTemporaries(env.root()), 1u);
    DataFile::testing::setSignalProbe({});
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(DataFile::processMayRun(::getpid()));
}

// Folders, sockets and removals walk as opens do: a linked folder leads nowhere.
TEST_F(DataFileTest, FoldersSocketsAndRemovalsStayInsideTheRoot) {
    fs::create_directory_symlink(outside, env.root() / "Documents");
    const fs::path linked = env.root() / "Documents";
    EXPECT_FALSE(DataFile::createFolder(linked / "configs"));
    EXPECT_FALSE(DataFile::listenOn(linked / "ovpn.sock"));
    EXPECT_FALSE(DataFile::remove(linked / "victim.txt"));
    EXPECT_FALSE(Paths::moveAside(linked / "victim.txt"));
    EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::exists(outside / "configs"));
    EXPECT_FALSE(fs::exists(outside / "ovpn.sock"));

    // Inside: made, listening for its user alone, and removed by name only.
    ASSERT_TRUE(DataFile::createFolder(env.root() / "group" / "configs"));
    const fs::path socket = env.root() / "group" / "ovpn.sock";
    auto listener = DataFile::listenOn(socket);
    ASSERT_TRUE(listener);
    struct stat info {};
    ASSERT_EQ(::lstat(socket.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    fs::create_symlink(outside / "victim.txt", env.root() / "group" / "link.txt");
    EXPECT_TRUE(DataFile::remove(env.root() / "group" / "link.txt"));
    EXPECT_TRUE(DataFile::remove(socket));
    EXPECT_TRUE(DataFile::remove(socket)) << "a missing file counts as removed";
    EXPECT_EQ(readText(outside / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::exists(fs::symlink_status(env.root() / "group" / "link.txt")));
}

// The socket's mode is set on the socket bound, never on a file put at its
// name before the mode is set (a file of the user's, hard-linked there).
TEST_F(DataFileTest, AFileSwappedInForTheSocketJustBoundKeepsItsMode) {
    ASSERT_TRUE(DataFile::createFolder(env.root() / "group"));
    const fs::path socket = env.root() / "group" / "ovpn.sock";
    ::chmod((outside / "victim.txt").c_str(), 0644);
    const std::string victim = (outside / "victim.txt").string();
    DataFile::testing::setBeforeOpen([&](int folder, const std::string& name) {
        ::unlinkat(folder, name.c_str(), 0);
        ::linkat(AT_FDCWD, victim.c_str(), folder, name.c_str(), 0);
        return 0;
    });
    EXPECT_FALSE(DataFile::listenOn(socket));
    DataFile::testing::setBeforeOpen({});
    struct stat info {};
    ASSERT_EQ(::stat(victim.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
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
