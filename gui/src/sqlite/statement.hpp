// One prepared SQLite statement with bound values only: SQL text never carries data. A statement
// belongs to the thread that uses its connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "sqlite/sql_error.hpp"

struct sqlite3_stmt;

namespace velmora::gui::sqlite {

// A value bound to a parameter; std::monostate binds NULL.
using Value = std::variant<std::monostate, std::int64_t, double, std::string_view>;

// The text, or NULL when absent. The value refers to `text`, which must outlive the binding call.
Value text_or_null(const std::optional<std::string>& text);
// The integer, or NULL when absent.
Value integer_or_null(std::optional<std::int64_t> value);
// The floating-point value, or NULL when absent.
Value real_or_null(std::optional<double> value);

class Statement {
  public:
    // Takes ownership of a statement prepared on a connection; finalises it when dropped.
    explicit Statement(sqlite3_stmt* statement);

    // Binds values[i] to parameter ?(i + 1); SQLite copies texts, so the values may go afterwards.
    SqlResult<void> bind_all(std::span<const Value> values);

    // Runs the statement to its end and resets it; rows it answers are skipped.
    SqlResult<void> execute();

    // Runs the statement up to its first row and resets it; true when it answers one.
    SqlResult<bool> answers_a_row();

    // Makes the statement ready for a new run with every parameter NULL.
    void reset();

  private:
    struct Finalizer {
        void operator()(sqlite3_stmt* statement) const;
    };

    SqlResult<void> bind(int index, const Value& value);
    SqlError last_error(int code) const;

    std::unique_ptr<sqlite3_stmt, Finalizer> statement_;
};

}  // namespace velmora::gui::sqlite
