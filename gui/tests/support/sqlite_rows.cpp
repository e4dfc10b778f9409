/*
 * Opens a fresh connection for each query or execute, turns SQLite's error codes into
 * std::runtime_error and closes that connection before the error leaves. WriteLockHolder instead
 * keeps its connection, with a transaction open on it until release, and closes it when destroyed.
 */
#include "support/sqlite_rows.hpp"

#include <sqlite3.h>

#include <stdexcept>

namespace velmora::test {
namespace {

sqlite3* open_connection(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    // Without SQLITE_OPEN_CREATE a missing database is an error, not a new empty file. A failed
    // open can still hand out a connection, which holds the message and has to be closed.
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + database.string() + ": " + message);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

void run(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message != nullptr ? message : "unknown failure";
        sqlite3_free(message);
        throw std::runtime_error(sql + ": " + text);
    }
}

Cell read_cell(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            return sqlite3_column_int64(statement, column);
        case SQLITE_FLOAT:
            return sqlite3_column_double(statement, column);
        case SQLITE_NULL:
            return std::monostate{};
        default: {
            const auto* text =
                reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            // The length comes from SQLite, not from a terminator, so text with a zero byte inside
            // is kept whole. It is asked for after sqlite3_column_text, which may convert the
            // value.
            return std::string(text,
                               static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
        }
    }
}

}  // namespace

std::vector<Row> query(const std::filesystem::path& database, const std::string& sql) {
    sqlite3* db = open_connection(database);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error(sql + ": " + message);
    }
    std::vector<Row> rows;
    int code = SQLITE_ROW;
    while ((code = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int column = 0; column < sqlite3_column_count(statement); ++column) {
            row.push_back(read_cell(statement, column));
        }
        rows.push_back(std::move(row));
    }
    // Copied before the next two calls, which end the statement and the connection the text
    // belongs to.
    const std::string message = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    if (code != SQLITE_DONE) {
        throw std::runtime_error(sql + ": " + message);
    }
    return rows;
}

void execute(const std::filesystem::path& database, const std::string& sql) {
    sqlite3* db = open_connection(database);
    try {
        run(db, sql);
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
}

WriteLockHolder::WriteLockHolder(const std::filesystem::path& database)
    : db_(open_connection(database)) {
    // IMMEDIATE takes the write lock now; a plain BEGIN would leave it until the first write.
    run(db_, "BEGIN IMMEDIATE");
}

WriteLockHolder::~WriteLockHolder() {
    release();
    sqlite3_close(db_);
}

void WriteLockHolder::release() {
    // Autocommit is 0 only inside a transaction, so a second release, such as the destructor's,
    // does nothing.
    if (sqlite3_get_autocommit(db_) == 0) {
        run(db_, "ROLLBACK");
    }
}

}  // namespace velmora::test
