// Failures of the SQLite layer, carried as values: SQLite's extended result code and its own
// message. Plain data; any thread.
#pragma once

#include <expected>
#include <string>

namespace velmora::gui::sqlite {

struct SqlError {
    int code = 0;         // extended result code, e.g. SQLITE_CONSTRAINT_UNIQUE
    std::string message;  // SQLite's text, e.g. "UNIQUE constraint failed: orders.order_id"
};

template <class T>
using SqlResult = std::expected<T, SqlError>;

}  // namespace velmora::gui::sqlite
