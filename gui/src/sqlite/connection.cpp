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

namespace velmora::gui::sqlite {
namespace {

// SQLite would create the file with 0644 (less the umask); creating it first with 0600 keeps the
// database private, and SQLite gives its -wal and -shm files the mode of the database file.
SqlResult<void> create_private_file_if_missing(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return {};
    }
    if (errno == EEXIST) {
        return {};
    }
    return std::unexpected(SqlError{
        SQLITE_CANTOPEN,
        fmt::format("unable to create database file: {}", IoError::from_errno(errno).message)});
}

// Files an earlier run left readable by others keep their mode whatever this run creates, and
// SQLite reuses -wal and -shm files it finds; so the database and whichever of the two exist are
// made private before SQLite opens them.
SqlResult<void> make_existing_files_private(const std::filesystem::path& path) {
    for (const std::string_view suffix : {"", "-wal", "-shm"}) {
        const std::string file = path.string() + std::string(suffix);
        if (::chmod(file.c_str(), S_IRUSR | S_IWUSR) != 0 && errno != ENOENT) {
            return std::unexpected(
                SqlError{SQLITE_CANTOPEN, fmt::format("unable to make {} private: {}", file,
                                                      IoError::from_errno(errno).message)});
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
    if (auto created = create_private_file_if_missing(path); !created) {
        return std::unexpected(std::move(created.error()));
    }
    if (auto made_private = make_existing_files_private(path); !made_private) {
        return std::unexpected(std::move(made_private.error()));
    }
    // No SQLITE_OPEN_URI: a path is a path. No SQLite mutex: one thread owns the connection.
    const int flags =
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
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
