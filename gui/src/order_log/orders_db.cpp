/*
 * Opens the SQLite database that orders are logged to and supplies the steps of one write to it.
 * open_orders_db answers a connection with WAL on and both tables present; order_row turns an
 * order into a row of values. A write is begin_write, insert_row for each row, record_kept_batch
 * when the rows come from a kept batch, then commit_write, or roll_back_write after a failure. The
 * open transaction belongs to the connection passed in, and failures come back as values that
 * fails_the_row_only can sort.
 */
#include "order_log/orders_db.hpp"

#include <array>
#include <chrono>
#include <system_error>
#include <thread>

#include <sqlite3.h>

#include <fmt/format.h>

#include "error.hpp"
#include "json/writer.hpp"

namespace velmora::gui {
namespace {

// SQLite counts NULLs as distinct in a UNIQUE constraint, so rows lacking an order_id or a version
// never replace each other. IF NOT EXISTS leaves a table already in the file as it is: a column
// added here does not reach existing databases.
constexpr const char* kCreateOrdersTable = R"(CREATE TABLE IF NOT EXISTS orders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    logged_at TEXT NOT NULL DEFAULT (datetime('now')),
    account_id TEXT,
    order_id TEXT,
    order_chain_id TEXT,
    version INTEGER,
    instrument TEXT,
    side TEXT,
    order_type TEXT,
    status TEXT,
    final_status INTEGER,
    quantity REAL,
    limit_price REAL,
    average_price REAL,
    filled_quantity REAL,
    tif TEXT,
    issue_time TEXT,
    transaction_time TEXT,
    raw_json TEXT,
    UNIQUE(order_id, version)
))";

// The batches of rows kept by a close and written since: a start that dies between writing a
// batch and removing the backlog file finds it here and writes none of it again.
constexpr const char* kCreateKeptBatchesTable = R"(CREATE TABLE IF NOT EXISTS kept_batches (
    batch TEXT PRIMARY KEY,
    written_at TEXT NOT NULL DEFAULT (datetime('now'))
))";

constexpr std::string_view kFindKeptBatch = "SELECT 1 FROM kept_batches WHERE batch = ?1";
// OR IGNORE makes recording a batch twice a success that keeps the first row and its written_at.
constexpr std::string_view kInsertKeptBatch =
    "INSERT OR IGNORE INTO kept_batches (batch) VALUES (?1)";

// OR REPLACE deletes the clashing row and inserts a new one, so id and logged_at are new as well:
// order A1 version 3 written twice leaves one row, with the later id, while version 4 adds a
// second row.
constexpr std::string_view kInsertOrder =
    "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, "
    "side, order_type, status, final_status, quantity, limit_price, average_price, "
    "filled_quantity, tif, issue_time, transaction_time, raw_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

// No value stays none, so an unknown flag becomes NULL and not 0.
std::optional<std::int64_t> as_flag(std::optional<bool> value) {
    return value.transform([](bool yes) -> std::int64_t { return yes ? 1 : 0; });
}

std::expected<void, std::string> create_parent_folder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    // A bare file name such as orders.db has no parent folder, so there is nothing to create.
    if (folder.empty()) {
        return {};
    }
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    if (failure) {
        return std::unexpected(fmt::format("Failed to create DB directory: {}",
                                           IoError::from_errno(failure.value()).message));
    }
    return {};
}

// Switching a new file to WAL needs the file to itself, and SQLite answers "database is locked"
// at once instead of calling the busy handler when another connection (an old session's logger)
// is opening it at the same moment; so the switch is retried for as long as the busy time-out.
sqlite::SqlResult<void> switch_to_wal(sqlite::Connection& db,
                                      std::chrono::milliseconds busy_timeout) {
    const auto deadline = std::chrono::steady_clock::now() + busy_timeout;
    while (true) {
        auto switched = db.execute_batch("PRAGMA journal_mode=WAL;");
        // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT, 517, gives
        // 517 & 0xFF = 5, SQLITE_BUSY.
        const int primary_code = switched ? SQLITE_OK : (switched.error().code & 0xFF);
        const bool busy = primary_code == SQLITE_BUSY || primary_code == SQLITE_LOCKED;
        // The deadline is looked at after an attempt, so even a zero time-out tries once, and on
        // giving up the last busy error is the one answered.
        if (!busy || std::chrono::steady_clock::now() >= deadline) {
            return switched;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

std::expected<sqlite::Connection, std::string> open_orders_db(
    const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    if (auto created = create_parent_folder(path); !created) {
        return std::unexpected(std::move(created.error()));
    }
    auto db = sqlite::Connection::open(path, {.busy_timeout = busy_timeout});
    if (!db) {
        return std::unexpected(fmt::format("Failed to open orders DB: {}", db.error().message));
    }
    if (auto wal = switch_to_wal(*db, busy_timeout); !wal) {
        return std::unexpected(fmt::format("Failed to set WAL mode: {}", wal.error().message));
    }
    if (auto table = db->execute_batch(kCreateOrdersTable); !table) {
        return std::unexpected(
            fmt::format("Failed to create orders table: {}", table.error().message));
    }
    if (auto table = db->execute_batch(kCreateKeptBatchesTable); !table) {
        return std::unexpected(
            fmt::format("Failed to create kept_batches table: {}", table.error().message));
    }
    return std::move(*db);
}

OrderRow order_row(std::string_view account_id, Order&& order) {
    // Our writer cannot fail, so the row always has the order's JSON form; it is made first,
    // while the order still has all its texts.
    std::string raw_json = json::to_json_text(order);
    return OrderRow{
        .account_id = std::string(account_id),
        .order_id = std::move(order.order_id),
        .order_chain_id = std::move(order.order_chain_id),
        .version = order.version,
        .instrument = std::move(order.instrument),
        .side = std::move(order.side),
        .order_type = std::move(order.order_type),
        .status = std::move(order.status),
        .final_status = order.final_status,
        .quantity = order.quantity,
        .limit_price = order.limit_price,
        .average_price = order.average_price,
        .filled_quantity = order.filled_quantity,
        .tif = std::move(order.tif),
        .issue_time = std::move(order.issue_time),
        .transaction_time = std::move(order.transaction_time),
        .raw_json = std::move(raw_json),
    };
}

sqlite::SqlResult<void> begin_write(sqlite::Connection& db) {
    return db.execute_batch("BEGIN IMMEDIATE");
}

// A COMMIT that fails with SQLITE_BUSY leaves the transaction open, so the caller has to commit
// again or call roll_back_write before the next begin_write: SQLite refuses a BEGIN inside a
// transaction.
sqlite::SqlResult<void> commit_write(sqlite::Connection& db) {
    return db.execute_batch("COMMIT");
}

void roll_back_write(sqlite::Connection& db) {
    // ROLLBACK outside a transaction is an error in SQLite, hence the check; it also lets a caller
    // come here after a begin_write that failed.
    if (db.in_transaction()) {
        (void)db.execute_batch("ROLLBACK");
    }
}

sqlite::SqlResult<void> insert_row(sqlite::Connection& db, const OrderRow& row) {
    auto statement = db.prepare_cached(kInsertOrder);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    using sqlite::integer_or_null;
    using sqlite::real_or_null;
    using sqlite::text_or_null;
    // Entry n binds parameter ?n, so this order must match the column list of kInsertOrder:
    // version is fourth and binds ?4, raw_json is last and binds ?17. Texts are views into row,
    // which must stay unchanged until execute returns.
    const std::array<sqlite::Value, 17> values{
        std::string_view(row.account_id),
        text_or_null(row.order_id),
        text_or_null(row.order_chain_id),
        integer_or_null(row.version),
        text_or_null(row.instrument),
        text_or_null(row.side),
        text_or_null(row.order_type),
        text_or_null(row.status),
        integer_or_null(as_flag(row.final_status)),
        real_or_null(row.quantity),
        real_or_null(row.limit_price),
        real_or_null(row.average_price),
        real_or_null(row.filled_quantity),
        text_or_null(row.tif),
        text_or_null(row.issue_time),
        text_or_null(row.transaction_time),
        std::string_view(row.raw_json),
    };
    if (auto bound = (*statement)->bind_all(values); !bound) {
        return bound;
    }
    return (*statement)->execute();
}

namespace {

// The cached statement `sql` with the one parameter ?1 bound to `text`.
sqlite::SqlResult<sqlite::CachedStatement> bound_to_text(sqlite::Connection& db,
                                                         std::string_view sql,
                                                         std::string_view text) {
    auto statement = db.prepare_cached(sql);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    const std::array<sqlite::Value, 1> values{text};
    if (auto bound = (*statement)->bind_all(values); !bound) {
        return std::unexpected(std::move(bound.error()));
    }
    return statement;
}

}  // namespace

sqlite::SqlResult<bool> kept_batch_written(sqlite::Connection& db, std::string_view batch) {
    auto statement = bound_to_text(db, kFindKeptBatch, batch);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return (*statement)->answers_a_row();
}

// Sharing the rows' transaction is what ties the record to them: a process that dies before COMMIT
// leaves neither rows nor record, so the batch can be written again; one that dies after it leaves
// both.
sqlite::SqlResult<void> record_kept_batch(sqlite::Connection& db, std::string_view batch) {
    auto statement = bound_to_text(db, kInsertKeptBatch, batch);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    return (*statement)->execute();
}

bool fails_the_row_only(const sqlite::SqlError& failure) {
    // Extended codes are cut to their primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, gives 2067 &
    // 0xFF = 19, SQLITE_CONSTRAINT. A code not listed counts as the database's failure, not the
    // row's.
    switch (failure.code & 0xFF) {
        case SQLITE_CONSTRAINT:
        case SQLITE_TOOBIG:
        case SQLITE_MISMATCH:
        case SQLITE_RANGE:
            return true;
        default:
            return false;
    }
}

}  // namespace velmora::gui
