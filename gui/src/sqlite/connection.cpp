#include "sqlite/connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "error.hpp"
#include "private_file.hpp"

namespace velmora::gui::sqlite {
namespace {

// SQLite would create the file with 0644 (less the umask) and follow a link planted at its name;
// so the database is created or opened here first, without following a link, and made private,
// and so are the -wal and -shm files an earlier run left, which SQLite reuses as they are (it
// gives the ones it creates the mode of the database file).
SqlResult<void> make_files_private(const std::filesystem::path& path) {
    for (const std::string_view suffix : {"", "-wal", "-shm"}) {
        const IfMissing if_missing = suffix.empty() ? IfMissing::create : IfMissing::skip;
        auto opened = open_private_file(path.string() + std::string(suffix), O_RDWR, if_missing);
        if (!opened) {
            return std::unexpected(SqlError{SQLITE_CANTOPEN, std::move(opened.error())});
        }
    }
    return {};
}

// This SQLite is built to read names that begin with "file:" as URIs whatever the open flags say;
// an absolute name, or a relative one led by "./", never begins that way.
std::string plain_file_name(const std::filesystem::path& path) {
    if (path.is_relative()) {
        return (std::filesystem::path(".") / path).string();
    }
    return path.string();
}

}  // namespace

CachedStatement::CachedStatement(Cache& cache, std::string sql, Statement statement)
    : cache_(&cache), sql_(std::move(sql)), statement_(std::move(statement)) {}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : cache_(other.cache_),
      sql_(std::move(other.sql_)),
      statement_(std::exchange(other.statement_, std::nullopt)) {}

CachedStatement::~CachedStatement() {
    if (!statement_) {
        return;
    }
    statement_->reset();
    cache_->try_emplace(std::move(sql_), std::move(*statement_));
}

void Connection::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

Connection::Connection(sqlite3* db) : db_(db), cache_(std::make_unique<CachedStatement::Cache>()) {}

SqlResult<Connection> Connection::open(const std::filesystem::path& path, Options options) {
    if (auto made_private = make_files_private(path); !made_private) {
        return std::unexpected(std::move(made_private.error()));
    }
    // No SQLITE_OPEN_URI: a path is a path. No SQLite mutex: one thread owns the connection.
    // NOFOLLOW: a link put in place since the check above is refused all the same.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                      SQLITE_OPEN_EXRESCODE | SQLITE_OPEN_NOFOLLOW;
    sqlite3* raw = nullptr;
    const int code = sqlite3_open_v2(plain_file_name(path).c_str(), &raw, flags, nullptr);
    Connection connection(raw);
    if (code != SQLITE_OK) {
        return std::unexpected(
            SqlError{code, raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(code)});
    }
    const auto timeout_ms = static_cast<int>(options.busy_timeout.count());
    if (const int set = sqlite3_busy_timeout(raw, timeout_ms); set != SQLITE_OK) {
        return std::unexpected(SqlError{set, sqlite3_errmsg(raw)});
    }
    return connection;
}

SqlResult<void> Connection::execute_batch(const std::string& sql) {
    char* message = nullptr;
    const int code = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message);
    if (code == SQLITE_OK) {
        return {};
    }
    SqlError failure{code, message != nullptr ? message : sqlite3_errstr(code)};
    sqlite3_free(message);
    return std::unexpected(std::move(failure));
}

bool Connection::in_transaction() const {
    return sqlite3_get_autocommit(db_.get()) == 0;
}

SqlResult<CachedStatement> Connection::prepare_cached(std::string_view sql) {
    if (auto found = cache_->find(sql); found != cache_->end()) {
        auto node = cache_->extract(found);
        return CachedStatement(*cache_, std::move(node.key()), std::move(node.mapped()));
    }
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    if (code != SQLITE_OK) {
        sqlite3_finalize(raw);
        return std::unexpected(SqlError{code, sqlite3_errmsg(db_.get())});
    }
    if (raw == nullptr) {
        return std::unexpected(SqlError{SQLITE_MISUSE, "no statement in the SQL text"});
    }
    return CachedStatement(*cache_, std::string(sql), Statement(raw));
}

}  // namespace velmora::gui::sqlite
