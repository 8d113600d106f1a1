#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/PropertyValue.h"

struct sqlite3;
struct sqlite3_stmt;

// One prepared SQLite statement. Values are always bound as parameters, never
// spliced into the text. Parameter and column indexes start at 1 and 0 as in SQLite.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql);  // check ok() afterwards
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return statement_ != nullptr; }

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, double value);
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, const std::optional<Data>& blob);  // none binds NULL
    Statement& bindNull(int index);

    // Advances; true while a row is available. False at the end or on an error (see failed()).
    bool step();
    // Runs to completion; false on an error.
    bool run();
    // Clears bindings and rewinds, ready for the next use.
    void reset();
    bool failed() const { return failed_; }

    bool isNull(int column) const;
    std::string text(int column) const;
    double real(int column) const;
    std::int64_t integer(int column) const;
    std::optional<Data> blob(int column) const;  // none for NULL

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
    bool failed_ = false;
};
