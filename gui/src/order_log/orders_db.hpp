// The order log's database: setting up "orders.db" with its `orders` table, the row an order is
// written as, and writing rows inside one write transaction. Only the order log's writer thread
// calls these, on the connection it owns; order_row is pure and may run anywhere.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "sqlite/connection.hpp"
#include "sqlite/sql_error.hpp"
#include "types/order.hpp"

namespace velmora::gui {

// One order as the row it becomes: the values of the INSERT's 17 parameters, in their order.
struct OrderRow {
    std::string account_id;  // never NULL: the empty text when there is no account
    std::optional<std::string> order_id;
    std::optional<std::string> order_chain_id;
    std::optional<std::int64_t> version;
    std::optional<std::string> instrument;
    std::optional<std::string> side;
    std::optional<std::string> order_type;
    std::optional<std::string> status;
    std::optional<bool> final_status;
    std::optional<double> quantity;
    std::optional<double> limit_price;
    std::optional<double> average_price;
    std::optional<double> filled_quantity;
    std::optional<std::string> tif;  // the order's `tif`; `time_in_force` stays inside raw_json
    std::optional<std::string> issue_time;
    std::optional<std::string> transaction_time;
    std::string raw_json;  // the page's form of the whole order

    friend bool operator==(const OrderRow&, const OrderRow&) = default;
};

// The row `order` of `account_id` is written as; the order's texts move into it.
OrderRow order_row(std::string_view account_id, Order&& order);

// Creates the folder of `path`, opens the database with `busy_timeout`, turns on WAL and creates
// the tables when missing. On failure answers the text of the step that failed, e.g. "Failed to
// set WAL mode: …".
std::expected<sqlite::Connection, std::string> open_orders_db(
    const std::filesystem::path& path, std::chrono::milliseconds busy_timeout);

// Starts a write transaction, taking the write lock at once so that a busy database fails here,
// before any row is written.
sqlite::SqlResult<void> begin_write(sqlite::Connection& db);
// Commits the transaction begin_write started.
sqlite::SqlResult<void> commit_write(sqlite::Connection& db);
// Undoes whatever the open transaction wrote; nothing to do when SQLite has already rolled it back.
void roll_back_write(sqlite::Connection& db);

// Writes `row` inside the open transaction; a row with the same order id and version is replaced.
// A failure undoes this row only, and the transaction stays open.
sqlite::SqlResult<void> insert_row(sqlite::Connection& db, const OrderRow& row);

// Whether the batch of kept rows `batch` is written already (see backlog_file.hpp).
sqlite::SqlResult<bool> kept_batch_written(sqlite::Connection& db, std::string_view batch);
// Records `batch` as written, inside the open transaction that writes its rows.
sqlite::SqlResult<void> record_kept_batch(sqlite::Connection& db, std::string_view batch);

// True when `failure` is the row's own (a constraint, a value SQLite refuses): retrying the row
// would fail again. Any other failure (busy, locked, disk full, I/O) is the database's, and the
// same rows may be written once it has passed.
bool fails_the_row_only(const sqlite::SqlError& failure);

}  // namespace velmora::gui
