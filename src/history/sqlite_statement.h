// SPDX-License-Identifier: ISC
#pragma once

#include <cstdint>
#include <sqlite3.h>
#include <string>
#include <string_view>

namespace quillmoor::history {

// Runs SQL without results; returns SQLite's code.
inline int Execute(sqlite3* db, const char* sql)
{
    // sqlite3_exec runs every statement in `sql` in turn and discards any rows; since no
    // error-message pointer is passed, the returned code is all a caller learns of a failure.
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

// One prepared statement, finalised when it goes. A statement that did not prepare steps to
// its preparation's error.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql)
    {
        // The size is passed so SQLite need not scan for the terminator. The preparation's code is
        // kept for Step. On failure SQLite leaves `statement_` null, which finalise and reset
        // accept.
        prepared_ = sqlite3_prepare_v2(
            db, sql.c_str(), static_cast<int>(sql.size()), &statement_, nullptr);
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // A statement that failed to prepare is never stepped: each Step returns the preparation's
    // error, so callers check only one code.
    int Step() { return prepared_ == SQLITE_OK ? sqlite3_step(statement_) : prepared_; }
    void Reset()
    {
        // Reset lets the statement be stepped again from its first row; SQLite keeps the bound
        // values across a reset, so only changed parameters need binding again.
        if (statement_)
            sqlite3_reset(statement_);
    }

    void BindInt(int index, int value) { sqlite3_bind_int(statement_, index, value); }
    void BindInt64(int index, std::int64_t value) { sqlite3_bind_int64(statement_, index, value); }
    void BindText(int index, std::string_view text)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes now, so the view may end as soon as the
        // call returns.
        sqlite3_bind_text64(
            statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    void BindNull(int index) { sqlite3_bind_null(statement_, index); }
    void BindBlob(int index, std::string_view bytes)
    {
        // An empty blob is still a blob, not NULL.
        static const char kNothing = 0;
        // SQLite binds NULL for a null data pointer, so an empty view points at a static byte
        // instead; with size zero that byte is never read.
        sqlite3_bind_blob64(statement_, index, bytes.empty() ? &kNothing : bytes.data(),
            bytes.size(), SQLITE_TRANSIENT);
    }

    int Int(int column) { return sqlite3_column_int(statement_, column); }
    std::int64_t Int64(int column) { return sqlite3_column_int64(statement_, column); }
    bool IsNull(int column) { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }
    std::string_view Text(int column)
    {
        // SQLite gives a null pointer for a NULL column, which becomes an empty view. The view
        // holds only until the statement is stepped, reset or finalised.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        return text ? std::string_view(
                   text, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string_view();
    }
    std::string_view Blob(int column)
    {
        // SQLite gives a null pointer for both a NULL column and a zero-length blob, so both read
        // as an empty view.
        const auto* blob = static_cast<const char*>(sqlite3_column_blob(statement_, column));
        return blob ? std::string_view(
                   blob, static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)))
                    : std::string_view();
    }

private:
    sqlite3_stmt* statement_ = nullptr;
    // Starts as an error so a statement is unusable until the constructor stores a successful
    // preparation.
    int prepared_ = SQLITE_ERROR;
};

} // namespace quillmoor::history
