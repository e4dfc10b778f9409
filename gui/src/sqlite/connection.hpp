// One SQLite connection with its cache of prepared statements. A connection is opened without
// SQLite's own locking, so exactly one thread at a time may use it and what it prepares.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/sql_error.hpp"
#include "sqlite/statement.hpp"

struct sqlite3;

namespace velmora::gui::sqlite {

class Connection;

// A statement lent out by the cache; dropping it resets the statement and hands it back.
class CachedStatement {
  public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    ~CachedStatement();

    Statement& operator*() { return *statement_; }
    Statement* operator->() { return &*statement_; }

  private:
    friend class Connection;
    using Cache = std::map<std::string, Statement, std::less<>>;

    CachedStatement(Cache& cache, std::string sql, Statement statement);

    Cache* cache_;
    std::string sql_;
    std::optional<Statement> statement_;
};

class Connection {
  public:
    struct Options {
        // How long a statement waits for another connection's lock before failing as busy.
        std::chrono::milliseconds busy_timeout{0};
    };

    // Opens `path` for reading and writing, creating a missing file readable by its owner only
    // and making an existing one, and its -wal and -shm files, so. A symbolic link at any of the
    // three names is refused, never followed.
    // The path is always a file path: a name such as "file:x.db?mode=ro" is never read as a URI.
    static SqlResult<Connection> open(const std::filesystem::path& path, Options options);

    Connection(Connection&&) noexcept = default;
    Connection& operator=(Connection&&) noexcept = default;
    ~Connection() = default;

    // Runs `sql`, one or more constant statements whose rows are not needed.
    SqlResult<void> execute_batch(const std::string& sql);

    // True between a BEGIN and the COMMIT or ROLLBACK that ends it, also one SQLite made itself
    // after a failure.
    bool in_transaction() const;

    // The statement for the constant `sql`, prepared on first use and kept for reuse. The lent
    // statement must go back (be dropped) before the connection does.
    SqlResult<CachedStatement> prepare_cached(std::string_view sql);

  private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };

    explicit Connection(sqlite3* db);

    // Declared before the cache so that every statement is finalised before the connection closes.
    std::unique_ptr<sqlite3, Closer> db_;
    // On the heap so that lent statements find their way back after the connection has moved.
    std::unique_ptr<CachedStatement::Cache> cache_;
};

}  // namespace velmora::gui::sqlite
