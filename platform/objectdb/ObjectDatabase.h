#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "objectdb/Statement.h"

struct sqlite3;

// The embedded object database: one SQLite file holding the tables of the
// app's record types. The schema (its statements and a version) is recorded in
// the file; a file whose schema differs is deleted and started empty, since
// there are no migration steps. Changes go through write(): the store and its
// write-ahead log, when a snapshot of the data root (`cp -al`) has given them
// other names since they were opened, get files of their own first (copies
// taken between two changes, opened anew), and a close then leaves them
// unwritten, so the snapshot keeps the store as it was at its last change
// before it was taken.
class ObjectDatabase {
public:
    struct Configuration {
        std::filesystem::path file;          // empty: a private in-memory database
        std::uint64_t schemaVersion = 0;
        std::vector<std::string> schema;     // CREATE statements of every record type
        bool deleteIfMigrationNeeded = true;
        // A file that is no database or is damaged is moved aside (kept as
        // "<file>.corrupt-N") and a new one started, instead of failing.
        bool moveAsideIfDamaged = false;
    };

    // The database's default file: "default.sqlite" in the Documents folder of the data root.
    static std::filesystem::path defaultFile();

    // Opens (creating when missing). None on failure, with the reason in error.
    static std::unique_ptr<ObjectDatabase> open(const Configuration& configuration, std::string* error = nullptr);

    ~ObjectDatabase();
    ObjectDatabase(const ObjectDatabase&) = delete;
    ObjectDatabase& operator=(const ObjectDatabase&) = delete;

    const Configuration& configuration() const { return configuration_; }

    // Runs body inside one write transaction: committed when body returns true,
    // rolled back when it returns false. A write inside a write joins it.
    // Returns whether the changes were committed; false, body not run, when
    // files shared with a snapshot could not be given files of their own.
    bool write(const std::function<bool()>& body);
    bool isInWriteTransaction() const;

    // Statements stay prepared until a write() gives the store files of its
    // own (a new handle): take them anew after a write. Hold lock() while
    // binding, stepping and reading one.
    Statement& statement(const std::string& sql);
    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock(mutex_); }

    // Runs statements without parameters (schema changes).
    bool execute(const std::string& sql);

private:
    ObjectDatabase(Configuration configuration, sqlite3* db);
    static sqlite3* openHandle(const std::filesystem::path& file, std::string* error, int* code = nullptr);
    bool schemaMatches();
    bool createSchema();
    // A new handle on files of the store's own when a snapshot shares them;
    // false when they could not be made.
    bool ownFiles();

    Configuration configuration_;
    sqlite3* db_;
    mutable std::recursive_mutex mutex_;
    std::map<std::string, std::unique_ptr<Statement>> statements_;
    int writeDepth_ = 0;
    bool rollback_ = false;
};
