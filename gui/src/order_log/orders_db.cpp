#include "order_log/orders_db.hpp"

#include <array>
#include <chrono>
#include <system_error>

#include <fmt/format.h>

#include "error.hpp"
#include "json/writer.hpp"

namespace velmora::gui {
namespace {

// Two connections meet on the file while a new session's logger replaces the old one.
constexpr std::chrono::milliseconds kBusyTimeout{5000};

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

constexpr std::string_view kInsertOrder =
    "INSERT OR REPLACE INTO orders (account_id, order_id, order_chain_id, version, instrument, "
    "side, order_type, status, final_status, quantity, limit_price, average_price, "
    "filled_quantity, tif, issue_time, transaction_time, raw_json) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)";

std::optional<std::int64_t> as_flag(std::optional<bool> value) {
    return value.transform([](bool yes) -> std::int64_t { return yes ? 1 : 0; });
}

std::expected<void, std::string> create_parent_folder(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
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

}  // namespace

std::expected<sqlite::Connection, std::string> open_orders_db(const std::filesystem::path& path) {
    if (auto created = create_parent_folder(path); !created) {
        return std::unexpected(std::move(created.error()));
    }
    auto db = sqlite::Connection::open(path, {.busy_timeout = kBusyTimeout});
    if (!db) {
        return std::unexpected(fmt::format("Failed to open orders DB: {}", db.error().message));
    }
    if (auto wal = db->execute_batch("PRAGMA journal_mode=WAL;"); !wal) {
        return std::unexpected(fmt::format("Failed to set WAL mode: {}", wal.error().message));
    }
    if (auto table = db->execute_batch(kCreateOrdersTable); !table) {
        return std::unexpected(
            fmt::format("Failed to create orders table: {}", table.error().message));
    }
    return std::move(*db);
}

sqlite::SqlResult<void> insert_order(sqlite::Connection& db, std::string_view account_id,
                                     const Order& order) {
    auto statement = db.prepare_cached(kInsertOrder);
    if (!statement) {
        return std::unexpected(std::move(statement.error()));
    }
    // The page's form of the order; our writer cannot fail, so the row always has it.
    const std::string raw_json = json::to_json_text(order);
    using sqlite::integer_or_null;
    using sqlite::real_or_null;
    using sqlite::text_or_null;
    const std::array<sqlite::Value, 17> values{
        account_id,
        text_or_null(order.order_id),
        text_or_null(order.order_chain_id),
        integer_or_null(order.version),
        text_or_null(order.instrument),
        text_or_null(order.side),
        text_or_null(order.order_type),
        text_or_null(order.status),
        integer_or_null(as_flag(order.final_status)),
        real_or_null(order.quantity),
        real_or_null(order.limit_price),
        real_or_null(order.average_price),
        real_or_null(order.filled_quantity),
        text_or_null(order.tif),  // the order's `tif`; `time_in_force` stays inside raw_json
        text_or_null(order.issue_time),
        text_or_null(order.transaction_time),
        std::string_view(raw_json),
    };
    if (auto bound = (*statement)->bind_all(values); !bound) {
        return bound;
    }
    return (*statement)->execute();
}

}  // namespace velmora::gui
