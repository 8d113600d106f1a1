/*
 * Tests ObjectDatabase, a SQLite store opened from a Configuration, against files under the test
 * environment's root. Each test builds its Configuration with config(), writes through put and
 * reads through get. They check that records persist across openings, how a changed schema version
 * and a damaged file are handled, and that nested write transactions succeed or fail as one. They
 * also check that bound parameters stay values, that a blob keeps empty apart from null, and that
 * an empty path opens a store in memory. The last cases plant links, FIFOs and hard-link snapshots
 * at the store and its write-ahead log, and check that nothing shared is written through.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "objectdb/ObjectDatabase.h"
#include "support/Plants.h"
#include "support/TestEnvironment.h"
#include "support/TextFiles.h"

namespace {
class ObjectDatabaseTest : public CorvelTest {
protected:
    // Each call makes a fresh Configuration with one Item table. Its defaults delete the old file
    // when the version changes, since the migration test must turn deleteIfMigrationNeeded off to
    // get a refusal. Tests that change version pass it explicitly.
    ObjectDatabase::Configuration config(std::uint64_t version = 0) {
        return {env.root() / "db" / "store.sqlite", version,
                {"CREATE TABLE Item (key TEXT PRIMARY KEY, value TEXT, payload BLOB)"}, true};
    }
    // Runs the upsert inside write, so inside a test's own write it joins that transaction rather
    // than committing alone. ON CONFLICT lets a key be written twice, as the first test does with
    // "a".
    static void put(ObjectDatabase& db, const std::string& key, const std::string& value) {
        ASSERT_TRUE(db.write([&] {
            // statement returns a reference to a statement the database holds, so it is reset
            // before binding to clear any earlier step and reset again after running so no step
            // stays pending.
            auto& insert = db.statement(
                "INSERT INTO Item (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value");
            insert.reset();
            insert.bind(1, key).bind(2, value);
            // run's result becomes write's result, so a failed insert rolls back the transaction
            // it is in.
            const bool inserted = insert.run();
            insert.reset();
            return inserted;
        }));
    }
    // A snapshot of folder's files, as `cp -al` makes one: a second name for
    // each in snapshot, with the bytes each held then.
    static std::map<std::string, std::string> linkAll(const std::filesystem::path& folder, const std::filesystem::path& snapshot) {
        std::filesystem::create_directories(snapshot);
        std::map<std::string, std::string> bytes;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const auto name = entry.path().filename().string();
            // A hard link shares the inode, so a later write in place through the store's name
            // shows up under the snapshot name too.
            std::filesystem::create_hard_link(entry.path(), snapshot / name);
            // Bytes are read when linked, so a later comparison reveals any write through the
            // shared file.
            bytes[name] = readText(entry.path());
        }
        return bytes;
    }
    static std::optional<std::string> get(ObjectDatabase& db, const std::string& key) {
        // A read needs only the lock, not a write transaction. When no row matches, step fails and
        // nullopt comes back.
        auto guard = db.lock();
        auto& select = db.statement("SELECT value FROM Item WHERE key = ?");
        select.reset();
        select.bind(1, key);
        std::optional<std::string> value;
        if (select.step()) value = select.text(0);
        select.reset();
        return value;
    }
};
}  // namespace

TEST_F(ObjectDatabaseTest, KeepsRecordsAcrossOpeningsOfTheSameSchema) {
    {
        auto db = ObjectDatabase::open(config());
        ASSERT_TRUE(db);
        put(*db, "a", "1");
        put(*db, "a", "2");
    }
    // The first store was destroyed at the end of the scope above, so this value must come from
    // the file.
    auto db = ObjectDatabase::open(config());
    ASSERT_TRUE(db);
    EXPECT_EQ(get(*db, "a"), "2");
}

TEST_F(ObjectDatabaseTest, DifferentSchemaDeletesTheFileOrRefusesIt) {
    {
        auto db = ObjectDatabase::open(config(0));
        put(*db, "a", "1");
    }
    // Version 1 against a file written at version 0: without deletion the open must fail and
    // report why.
    auto strict = config(1);
    strict.deleteIfMigrationNeeded = false;
    std::string error;
    EXPECT_FALSE(ObjectDatabase::open(strict, &error));
    EXPECT_FALSE(error.empty());

    // With deletion allowed the old file goes, so "a" is gone.
    auto db = ObjectDatabase::open(config(1));
    ASSERT_TRUE(db);
    EXPECT_FALSE(get(*db, "a"));
}

TEST_F(ObjectDatabaseTest, DamagedFileFailsToOpenAndIsLeftAlone) {
    auto configuration = config();
    std::filesystem::create_directories(configuration.file.parent_path());
    // 2048 bytes of 'z' carry no SQLite header. The unchanged size afterwards shows the open
    // neither rewrote nor truncated the file.
    std::ofstream(configuration.file) << std::string(2048, 'z');
    std::string error;
    EXPECT_FALSE(ObjectDatabase::open(configuration, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(std::filesystem::file_size(configuration.file), 2048u);
}

TEST_F(ObjectDatabaseTest, WriteCommitsOrRollsBackAsOne) {
    auto db = ObjectDatabase::open(config());
    // put itself calls write, so every put here is already a nested write.
    EXPECT_TRUE(db->write([&] {
        put(*db, "a", "1");
        EXPECT_TRUE(db->isInWriteTransaction());
        // An inner write joins the outer one.
        return db->write([&] {
            put(*db, "b", "2");
            return true;
        });
    }));
    EXPECT_FALSE(db->isInWriteTransaction());

    // The inner write returns false; although the outer lambda returns true, the whole transaction
    // fails, undoing "a" = "changed" and "c".
    EXPECT_FALSE(db->write([&] {
        put(*db, "a", "changed");
        db->write([&] {
            put(*db, "c", "3");
            return false;  // fails the whole transaction
        });
        return true;
    }));
    EXPECT_EQ(get(*db, "a"), "1");
    EXPECT_EQ(get(*db, "b"), "2");
    EXPECT_FALSE(get(*db, "c"));
}

TEST_F(ObjectDatabaseTest, ParametersAreNeverSql) {
    auto db = ObjectDatabase::open(config());
    // The key reaches SQLite only through bind, so its quote and semicolon stay part of the value
    // and the table survives.
    put(*db, "x'); DROP TABLE Item; --", "v");
    EXPECT_EQ(get(*db, "x'); DROP TABLE Item; --"), "v");
}

TEST_F(ObjectDatabaseTest, BlobsKeepEmptyApartFromNull) {
    auto db = ObjectDatabase::open(config());
    auto guard = db->lock();
    auto& insert = db->statement("INSERT INTO Item (key, payload) VALUES (?, ?)");
    // Null, zero-length and three-byte payloads. Each is read back right after its insert, so a
    // store that turned an empty blob into null fails on "empty".
    for (auto [key, payload] : std::vector<std::pair<std::string, std::optional<Data>>>{
             {"none", std::nullopt}, {"empty", Data{}}, {"bytes", Data{0, 1, 255}}}) {
        insert.reset();
        insert.bind(1, key).bind(2, payload);
        ASSERT_TRUE(insert.run());
        auto& select = db->statement("SELECT payload FROM Item WHERE key = ?");
        select.reset();
        select.bind(1, key);
        ASSERT_TRUE(select.step());
        EXPECT_EQ(select.blob(0), payload) << key;
        select.reset();
    }
}

TEST_F(ObjectDatabaseTest, InMemoryDatabaseNeedsNoFile) {
    auto configuration = config();
    // An empty path opens a store that lives only in memory.
    configuration.file.clear();
    auto db = ObjectDatabase::open(configuration);
    ASSERT_TRUE(db);
    put(*db, "a", "1");
    EXPECT_EQ(get(*db, "a"), "1");
}

// A link, FIFO or another user's hard link at the store or its journal:
// nothing outside is written through it, no open waits on it; where damage is
// set aside, so is it.
TEST_F(ObjectDatabaseTest, APlantedFileIsNeverWrittenThroughAndIsSetAsideWhereDamageIs) {
    const auto outside = Plants::outside(env, "db");
    struct Plant {
        const char* what;
        const char* suffix;
        void (*make)(const std::filesystem::path& at, const std::filesystem::path& target);
    };
    const Plant plants[] = {
        {"another user's hard link", "", Plants::othersHardLink},
        {"another user's hard link as the journal", "-wal", Plants::othersHardLink},
        {"a link", "", Plants::link},
        {"a FIFO", "", Plants::fifo},
    };
    // Each plant is tried with moving aside on and off. The open should succeed only when the
    // planted file may be moved aside.
    for (const bool setAside : {true, false}) {
        for (const auto& plant : plants) {
            SCOPED_TRACE(std::string(plant.what) + (setAside ? ", set aside" : ", kept"));
            auto configuration = config();
            configuration.moveAsideIfDamaged = setAside;
            std::filesystem::remove_all(configuration.file.parent_path());
            std::filesystem::create_directories(configuration.file.parent_path());
            // Empty: SQLite takes an empty file for a new store and would fill it.
            { std::ofstream(outside) << ""; }
            // The suffix puts the plant at the store itself or at its "-wal" journal.
            const std::filesystem::path planted = configuration.file.string() + plant.suffix;
            plant.make(planted, outside);
            {
                auto db = ObjectDatabase::open(configuration);
                EXPECT_EQ(db != nullptr, setAside);
                // 10000 bytes make the write fill pages, so any write through the plant would
                // reach outside.
                if (db) put(*db, "a", std::string(10000, 'x'));
            }
            std::ifstream in(outside);
            EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "");
            // symlink_status checks the moved-aside name itself, not what a link there points to.
            EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(planted.string() + ".corrupt-1")), setAside);
        }
    }
    std::filesystem::remove(outside);
}

// A snapshot of the data root (`cp -al`) shares the store and its
// write-ahead log: the store opens with what both hold, and its writes go to
// files of its own, so the snapshot keeps every byte.
TEST_F(ObjectDatabaseTest, AStoreSharedWithASnapshotOpensWithItsRecordsAndLeavesTheSnapshotAlone) {
    const auto configuration = config();
    // A run that ended without closing the store leaves its last commit in the log.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        auto db = ObjectDatabase::open(configuration);
        if (db) put(*db, "a", "1");
        ::_exit(db ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto folder = configuration.file.parent_path();
    const std::string wal = configuration.file.filename().string() + "-wal";
    ASSERT_TRUE(std::filesystem::exists(folder / wal));

    const auto snapshot = Plants::outside(env, "snapshot");
    // The snapshot is linked before the store reopens, so it shares both the store and its log.
    const auto before = linkAll(folder, snapshot);
    {
        auto db = ObjectDatabase::open(configuration);
        ASSERT_TRUE(db);
        EXPECT_EQ(get(*db, "a"), "1");
        put(*db, "b", std::string(10000, 'x'));
    }
    // Every file the snapshot named keeps its bytes, though the reopened store read from them and
    // wrote after.
    for (const auto& [name, bytes] : before) EXPECT_EQ(readText(snapshot / name), bytes) << name;
    auto db = ObjectDatabase::open(configuration);
    ASSERT_TRUE(db);
    EXPECT_EQ(get(*db, "a"), "1");
    EXPECT_EQ(get(*db, "b"), std::string(10000, 'x'));
    // Sharing with a snapshot must not be taken for damage: no ".corrupt-" file may appear.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename().string().find(".corrupt-"), std::string::npos) << entry.path();
    std::filesystem::remove_all(snapshot);
}

// A snapshot taken while the store is open (the app running) names the files
// the open store writes: the next change goes to files of the store's own, and
// the close writes nothing into the shared ones, so the snapshot keeps its
// bytes and holds the store as it was when it was taken.
TEST_F(ObjectDatabaseTest, ASnapshotTakenWhileTheStoreIsOpenKeepsItsBytes) {
    // Each round uses its own folder, so the two rounds share no files.
    for (const bool changedAfter : {true, false}) {
        const std::string what = changedAfter ? "changed" : "closed";
        SCOPED_TRACE(what);
        auto configuration = config();
        configuration.file = env.root() / what / "store.sqlite";
        const auto snapshot = env.root() / (what + "-snapshot");
        std::map<std::string, std::string> taken;
        {
            auto db = ObjectDatabase::open(configuration);
            ASSERT_TRUE(db);
            put(*db, "a", "1");
            // Linked while the store is open, after "a" is committed.
            taken = linkAll(configuration.file.parent_path(), snapshot);
            ASSERT_TRUE(taken.count("store.sqlite-wal")) << "the change is in the log, which a close writes into the store";
            if (changedAfter) put(*db, "b", std::string(10000, 'x'));
            EXPECT_EQ(get(*db, "a"), "1");
        }
        for (const auto& [name, bytes] : taken) EXPECT_EQ(readText(snapshot / name), bytes) << name;

        auto db = ObjectDatabase::open(configuration);
        ASSERT_TRUE(db);
        EXPECT_EQ(get(*db, "a"), "1");
        // A change made after the snapshot stays in the store's own files.
        EXPECT_EQ(get(*db, "b"), changedAfter ? std::optional(std::string(10000, 'x')) : std::nullopt);
        auto held = configuration;
        held.file = snapshot / configuration.file.filename();
        // Opening the snapshot's copy shows the store as it was when linked: "a" but not "b".
        auto copy = ObjectDatabase::open(held);
        ASSERT_TRUE(copy);
        EXPECT_EQ(get(*copy, "a"), "1");
        EXPECT_EQ(get(*copy, "b"), std::nullopt);
    }
}
