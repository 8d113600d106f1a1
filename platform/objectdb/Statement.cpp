/*
 * Wraps one prepared SQLite statement. Binds copy their values in, and step and run advance the
 * statement, recording in failed_ whether SQLite reported an error. reset rewinds the statement
 * and clears the bindings and that flag, and the column readers read the current row. A statement
 * that did not prepare stays null, and step then fails without calling SQLite.
 */
#include "objectdb/Statement.h"

#include <sqlite3.h>

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
    // Passing the length makes SQLite read exactly sql.size() bytes. On failure the handle is set
    // to null so that ok() reports it.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr) != SQLITE_OK)
        statement_ = nullptr;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement& Statement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the view need not outlive the call.
    sqlite3_bind_text(statement_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind(int index, double value) {
    sqlite3_bind_double(statement_, index, value);
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(statement_, index, value);
    return *this;
}

Statement& Statement::bind(int index, const std::optional<Data>& blob) {
    if (!blob) return bindNull(index);
    // An empty blob must stay distinct from NULL, so it never gets a null pointer.
    static const std::uint8_t empty = 0;
    const void* bytes = blob->empty() ? &empty : blob->data();
    sqlite3_bind_blob(statement_, index, bytes, static_cast<int>(blob->size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(statement_, index);
    return *this;
}

bool Statement::step() {
    if (!statement_) {
        failed_ = true;
        return false;
    }
    int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) return true;
    // SQLITE_DONE ends the rows cleanly, and any other code marks a failure that run() reports.
    failed_ = result != SQLITE_DONE;
    return false;
}

bool Statement::run() {
    while (step()) {
    }
    return !failed_;
}

void Statement::reset() {
    failed_ = false;
    if (!statement_) return;
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::string Statement::text(int column) const {
    auto bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    // A NULL column reads as an empty string.
    if (!bytes) return {};
    return std::string(bytes, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)));
}

double Statement::real(int column) const { return sqlite3_column_double(statement_, column); }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::optional<Data> Statement::blob(int column) const {
    if (isNull(column)) return std::nullopt;
    auto bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(statement_, column));
    auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement_, column));
    // A zero-length blob comes back from SQLite as a null pointer yet is not NULL (checked above),
    // so it reads as empty data rather than none.
    if (!bytes) return Data{};
    return Data(bytes, bytes + size);
}
