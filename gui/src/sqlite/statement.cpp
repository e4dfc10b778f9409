#include "sqlite/statement.hpp"

#include <sqlite3.h>

#include <climits>

namespace velmora::gui::sqlite {

Value text_or_null(const std::optional<std::string>& text) {
    if (!text) {
        return std::monostate{};
    }
    return std::string_view(*text);
}

Value integer_or_null(std::optional<std::int64_t> value) {
    if (!value) {
        return std::monostate{};
    }
    return *value;
}

Value real_or_null(std::optional<double> value) {
    if (!value) {
        return std::monostate{};
    }
    return *value;
}

void Statement::Finalizer::operator()(sqlite3_stmt* statement) const {
    sqlite3_finalize(statement);
}

Statement::Statement(sqlite3_stmt* statement) : statement_(statement) {}

SqlResult<void> Statement::bind_all(std::span<const Value> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (auto bound = bind(static_cast<int>(i + 1), values[i]); !bound) {
            return bound;
        }
    }
    return {};
}

SqlResult<void> Statement::bind(int index, const Value& value) {
    sqlite3_stmt* s = statement_.get();
    const int code = std::visit(
        [&](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                return sqlite3_bind_null(s, index);
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return sqlite3_bind_int64(s, index, v);
            } else if constexpr (std::is_same_v<V, double>) {
                return sqlite3_bind_double(s, index, v);
            } else {
                if (v.size() > static_cast<std::size_t>(INT_MAX)) {
                    return SQLITE_TOOBIG;
                }
                // SQLITE_TRANSIENT: SQLite keeps its own copy, so the caller's text may go.
                return sqlite3_bind_text(s, index, v.data(), static_cast<int>(v.size()),
                                         SQLITE_TRANSIENT);
            }
        },
        value);
    if (code != SQLITE_OK) {
        return std::unexpected(last_error(code));
    }
    return {};
}

SqlResult<void> Statement::execute() {
    int code = SQLITE_ROW;
    while (code == SQLITE_ROW) {
        code = sqlite3_step(statement_.get());
    }
    // The message belongs to the connection and is replaced by the next call, so take it first.
    SqlResult<void> outcome;
    if (code != SQLITE_DONE) {
        outcome = std::unexpected(last_error(code));
    }
    sqlite3_reset(statement_.get());
    return outcome;
}

SqlResult<bool> Statement::answers_a_row() {
    const int code = sqlite3_step(statement_.get());
    SqlResult<bool> outcome = code == SQLITE_ROW;
    if (code != SQLITE_ROW && code != SQLITE_DONE) {
        outcome = std::unexpected(last_error(code));
    }
    sqlite3_reset(statement_.get());
    return outcome;
}

void Statement::reset() {
    sqlite3_reset(statement_.get());
    sqlite3_clear_bindings(statement_.get());
}

SqlError Statement::last_error(int code) const {
    sqlite3* db = sqlite3_db_handle(statement_.get());
    // A failure found before SQLite ran (a text too long to bind) is not recorded on the
    // connection, whose message may then be stale.
    const char* message =
        sqlite3_extended_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return SqlError{code, message};
}

}  // namespace velmora::gui::sqlite
