// The order log's database: setting up "orders.db" with its `orders` table, and writing one order
// as one row. Only the order log's writer thread calls these, on the connection it owns.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "sqlite/connection.hpp"
#include "sqlite/sql_error.hpp"
#include "types/order.hpp"

namespace velmora::gui {

// Creates the folder of `path`, opens the database, turns on WAL and creates the table when
// missing. On failure answers the text of the step that failed, e.g. "Failed to set WAL mode: …".
std::expected<sqlite::Connection, std::string> open_orders_db(const std::filesystem::path& path);

// Writes `order` as one row of `account_id`, committed by itself; a row with the same order id and
// version is replaced. Never writes part of a row.
sqlite::SqlResult<void> insert_order(sqlite::Connection& db, std::string_view account_id,
                                     const Order& order);

}  // namespace velmora::gui
