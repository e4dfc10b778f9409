/*
 * Runs the SQLite connection wrapper against real database files in temporary folders. A
 * connection is opened, a table is made with a batch, and cached statements are prepared, bound
 * and executed; failures come back as result values with a code and a message. Where stored rows
 * matter, a separate query helper reads the file by its path.
 */
#include "sqlite/connection.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

#include "support/sqlite_rows.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui::sqlite {
namespace {

using test::Cell;
using test::Row;

Connection open_or_fail(const std::filesystem::path& path) {
    return std::move(Connection::open(path, {}).value());
}

TEST(SqliteConnection, NamesThatLookLikeUrisArePlainFiles) {
    const testing::TempDir dir;
    // The name has to stay relative, since an absolute path would not begin with "file:" and could
    // not be mistaken for a URI. It therefore resolves against the working directory, which is the
    // temporary folder the query below looks in.
    const testing::WorkingDirectory inside(dir.path());
    // Read as a URI, this would be a private in-memory database and the table would vanish.
    const std::string name = "file:orders.db?mode=memory";
    {
        Connection db = open_or_fail(name);
        ASSERT_TRUE(db.execute_batch("CREATE TABLE kept (x INTEGER)").has_value());
    }
    EXPECT_EQ(test::query(dir.path() / name, "SELECT name FROM sqlite_master"),
              (std::vector<Row>{{Cell{std::string("kept")}}}));
}

TEST(SqliteConnection, FailuresComeBackAsSqliteCodeAndMessage) {
    const testing::TempDir dir;
    Connection db = open_or_fail(dir.path() / "t.db");
    ASSERT_TRUE(db.execute_batch("CREATE TABLE t (x INTEGER UNIQUE)").has_value());
    auto insert = db.prepare_cached("INSERT INTO t (x) VALUES (?1)");
    ASSERT_TRUE(insert.has_value());
    const std::array<Value, 1> one{std::int64_t{1}};
    ASSERT_TRUE((*insert)->bind_all(one).has_value());
    // This stored 1 is what the constraint case below collides with.
    ASSERT_TRUE((*insert)->execute().has_value());

    struct Case {
        const char* name;
        SqlError failure;
        SqlError expected;
    };
    // The statement has one parameter, so the second value has no place to go.
    const std::array<Value, 2> too_many{std::int64_t{1}, std::int64_t{2}};
    // The initialisers run from top to bottom on the same connection, and each error is stored
    // before the next call is made. The constraint case binds again because the case before it
    // left the statement with a failed bind. Its expected code is SQLite's extended one, not the
    // general SQLITE_CONSTRAINT.
    const Case cases[] = {
        {"open in a missing folder",
         Connection::open(dir.path() / "missing" / "t.db", {}).error(),
         {SQLITE_CANTOPEN,
          (dir.path() / "missing" / "t.db").string() + ": No such file or directory (os error 2)"}},
        {"batch with a syntax error",
         db.execute_batch("CREATE TABLE").error(),
         {SQLITE_ERROR, "incomplete input"}},
        {"statement with a syntax error",
         db.prepare_cached("SELEC 1").error(),
         {SQLITE_ERROR, "near \"SELEC\": syntax error"}},
        {"parameter out of range",
         (*insert)->bind_all(too_many).error(),
         {SQLITE_RANGE, "column index out of range"}},
        {"constraint",
         ((*insert)->bind_all(one), (*insert)->execute()).error(),
         {SQLITE_CONSTRAINT_UNIQUE, "UNIQUE constraint failed: t.x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure.code, c.expected.code);
        EXPECT_EQ(c.failure.message, c.expected.message);
    }
}

TEST(SqliteConnection, LentStatementComesBackWithItsValuesCleared) {
    const testing::TempDir dir;
    Connection db = open_or_fail(dir.path() / "t.db");
    ASSERT_TRUE(db.execute_batch("CREATE TABLE t (a TEXT, b REAL)").has_value());
    // Both uses pass the same text, so the second can be served by the cached statement.
    constexpr std::string_view kInsert = "INSERT INTO t (a, b) VALUES (?1, ?2)";
    {
        // The loan ends with this block, before the same statement is asked for again.
        auto insert = db.prepare_cached(kInsert);
        const std::optional<std::string> text = "first";
        const std::array<Value, 2> values{text_or_null(text), real_or_null(1.5)};
        ASSERT_TRUE((*insert)->bind_all(values).has_value());
        ASSERT_TRUE((*insert)->execute().has_value());
    }
    {
        // A left-over value from the earlier use would be written into a row it does not belong to.
        auto insert = db.prepare_cached(kInsert);
        // SQLite reads an unbound parameter as NULL, so a cleared statement adds a row of two
        // NULLs, while kept values would repeat "first" and 1.5.
        ASSERT_TRUE((*insert)->execute().has_value());
    }
    // Ordering by rowid keeps the rows in the order they were inserted, which the comparison
    // depends on.
    EXPECT_EQ(test::query(dir.path() / "t.db", "SELECT a, b FROM t ORDER BY rowid"),
              (std::vector<Row>{{Cell{std::string("first")}, Cell{1.5}},
                                {Cell{std::monostate{}}, Cell{std::monostate{}}}}));
}

}  // namespace
}  // namespace velmora::gui::sqlite
