#include "objectdb/ObjectDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "foundation/DataFile.h"
#include "foundation/Paths.h"

namespace {
const char* schemaTable =
    "CREATE TABLE IF NOT EXISTS corvel_schema (version INTEGER NOT NULL, definition TEXT NOT NULL)";

std::string definitionOf(const std::vector<std::string>& schema) {
    std::string joined;
    for (const auto& statement : schema) joined += statement + ";\n";
    return joined;
}

constexpr const char* fileSuffixes[] = {"", "-journal", "-wal", "-shm"};

void removeDatabaseFiles(const std::filesystem::path& file) {
    std::error_code ignored;
    for (const char* suffix : fileSuffixes) std::filesystem::remove(file.string() + suffix, ignored);
}

// Whether the store or one of its journals has a name besides its own, as a
// snapshot of the data root made with `cp -al` while the app runs leaves it.
bool hasOtherNames(const std::filesystem::path& file) {
    for (const char* suffix : fileSuffixes) {
        struct stat info {};
        if (::lstat((file.string() + suffix).c_str(), &info) == 0 && info.st_nlink > 1) return true;
    }
    return false;
}

// Closes db without the checkpoint a close makes, which would write the log
// into the store file: the log stays, and the next open replays it.
void closeWithoutCheckpoint(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
}
// SQLite follows no link at the store's name but walks its folders and writes
// through a hard link: the folder is made through the data root's walk, and
// the store and its journals are opened for writing as DataFile opens files,
// which gives one with other names (a snapshot's) a file of its own first.
// What is refused there is set aside, as a damaged store is, when that is
// allowed; a file that could not be opened for another reason is left.
bool checkedFiles(const std::filesystem::path& file, bool moveAside) {
    // Walked (and made) once; each name is checked in the folder it reached.
    const auto folder = DataFile::openFolder(file.parent_path(), true);
    if (!folder) return false;
    const std::string name = file.filename().string();
    for (const char* suffix : fileSuffixes) {
        if (DataFile::open(folder.get(), name + suffix, O_RDWR) || errno == ENOENT) continue;
        const std::filesystem::path one = file.string() + suffix;
        if (!moveAside || !DataFile::isRefusal(errno) || !Paths::moveAside(one)) return false;
        // Journals must not replay onto the new store that takes the set-aside one's place.
        if (!*suffix) removeDatabaseFiles(file);
    }
    return true;
}
}  // namespace

std::filesystem::path ObjectDatabase::defaultFile() { return Paths::documents() / "default.sqlite"; }

sqlite3* ObjectDatabase::openHandle(const std::filesystem::path& file, std::string* error, int* code) {
    sqlite3* db = nullptr;
    std::string name = file.empty() ? ":memory:" : file.string();
    // A link planted where the store or its journals live is not written through.
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
    if (int result = sqlite3_open_v2(name.c_str(), &db, flags, nullptr); result != SQLITE_OK) {
        if (error) *error = db ? sqlite3_errmsg(db) : "out of memory";
        if (code) *code = result;
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
    // One process owns the store; keeping the file lock spares every read the
    // lock-and-check round trips through the file system.
    sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    // A commit appends to the write-ahead log without waiting for the disk:
    // an app that ends keeps every commit, only a power loss may take the
    // last ones back, and the file never breaks. The old rollback journal
    // waited for several flushes to disk on every write.
    sqlite3_exec(db, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    // A damaged or foreign file shows itself on the first read.
    if (int result = sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr); result != SQLITE_OK) {
        if (error) *error = sqlite3_errmsg(db);
        if (code) *code = result;
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

std::unique_ptr<ObjectDatabase> ObjectDatabase::open(const Configuration& configuration, std::string* error) {
    if (!configuration.file.empty() && !checkedFiles(configuration.file, configuration.moveAsideIfDamaged)) {
        if (error) *error = "the store's folder or files cannot be opened, or are not the app's own (a link, a FIFO, another user's file)";
        return nullptr;
    }
    int code = SQLITE_OK;
    sqlite3* db = openHandle(configuration.file, error, &code);
    // Only damage is moved aside: a file another process holds locked is fine.
    const bool damaged = (code & 0xff) == SQLITE_NOTADB || (code & 0xff) == SQLITE_CORRUPT;
    if (!db && damaged && configuration.moveAsideIfDamaged && !configuration.file.empty()) {
        if (!Paths::moveAside(configuration.file)) return nullptr;
        removeDatabaseFiles(configuration.file);  // journals of the damaged file must not replay onto the new one
        db = openHandle(configuration.file, error);
    }
    if (!db) return nullptr;
    std::unique_ptr<ObjectDatabase> database(new ObjectDatabase(configuration, db));
    if (database->schemaMatches()) return database;

    if (!configuration.file.empty()) {
        if (!configuration.deleteIfMigrationNeeded) {
            if (error) *error = "the stored schema differs from the app's";
            return nullptr;
        }
        database.reset();
        removeDatabaseFiles(configuration.file);
        db = openHandle(configuration.file, error);
        if (!db) return nullptr;
        database.reset(new ObjectDatabase(configuration, db));
    }
    if (!database->createSchema()) {
        if (error) *error = sqlite3_errmsg(database->db_);
        return nullptr;
    }
    return database;
}

ObjectDatabase::ObjectDatabase(Configuration configuration, sqlite3* db)
    : configuration_(std::move(configuration)), db_(db) {}

ObjectDatabase::~ObjectDatabase() {
    statements_.clear();
    if (!configuration_.file.empty() && hasOtherNames(configuration_.file))
        closeWithoutCheckpoint(db_);
    else
        sqlite3_close(db_);
}

bool ObjectDatabase::ownFiles() {
    if (configuration_.file.empty() || !hasOtherNames(configuration_.file)) return true;
    // Nothing is written between the copies: the store and its log stay one state.
    if (!checkedFiles(configuration_.file, false)) return false;
    sqlite3* own = openHandle(configuration_.file, nullptr);
    if (!own) return false;
    statements_.clear();
    // The old handle's files now have only the snapshot's names.
    closeWithoutCheckpoint(db_);
    db_ = own;
    return true;
}

bool ObjectDatabase::schemaMatches() {
    auto guard = lock();
    Statement count(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table'");
    if (!count.step()) return false;
    if (count.integer(0) == 0) return false;  // empty file: created below without deleting anything
    Statement recorded(db_, "SELECT version, definition FROM corvel_schema");
    if (!recorded.ok() || !recorded.step()) return false;
    return recorded.integer(0) == static_cast<std::int64_t>(configuration_.schemaVersion) &&
           recorded.text(1) == definitionOf(configuration_.schema);
}

bool ObjectDatabase::createSchema() {
    return write([&] {
        if (!execute(schemaTable)) return false;
        for (const auto& statement : configuration_.schema)
            if (!execute(statement)) return false;
        Statement record(db_, "INSERT INTO corvel_schema (version, definition) VALUES (?, ?)");
        record.bind(1, static_cast<std::int64_t>(configuration_.schemaVersion));
        record.bind(2, definitionOf(configuration_.schema));
        return record.run();
    });
}

bool ObjectDatabase::write(const std::function<bool()>& body) {
    auto guard = lock();
    if (writeDepth_ > 0) {
        ++writeDepth_;
        bool ok = body();
        --writeDepth_;
        if (!ok) rollback_ = true;
        return ok;
    }
    if (!ownFiles() || !execute("BEGIN IMMEDIATE")) return false;
    writeDepth_ = 1;
    rollback_ = false;
    bool ok = body() && !rollback_;
    writeDepth_ = 0;
    if (ok && execute("COMMIT")) return true;
    execute("ROLLBACK");
    return false;
}

bool ObjectDatabase::isInWriteTransaction() const {
    auto guard = lock();
    return writeDepth_ > 0;
}

Statement& ObjectDatabase::statement(const std::string& sql) {
    auto guard = lock();
    auto& slot = statements_[sql];
    if (!slot) slot = std::make_unique<Statement>(db_, sql);
    return *slot;
}

bool ObjectDatabase::execute(const std::string& sql) {
    auto guard = lock();
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}
