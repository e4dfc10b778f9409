// Test helper: reads a database back through a connection of its own, straight on SQLite's C
// interface, so what the code under test wrote is checked independently of our SQLite layer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;

namespace velmora::test {

// One cell as SQLite stores it; std::monostate is NULL.
using Cell = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Cell>;

// Every row `sql` answers on `database`. Throws on any SQLite failure.
std::vector<Row> query(const std::filesystem::path& database, const std::string& sql);

// Runs `sql` (statements that change the database) on a connection of its own.
void execute(const std::filesystem::path& database, const std::string& sql);

// A second writer holding the database's write lock until it is dropped.
class WriteLockHolder {
  public:
    explicit WriteLockHolder(const std::filesystem::path& database);
    ~WriteLockHolder();
    WriteLockHolder(const WriteLockHolder&) = delete;
    WriteLockHolder& operator=(const WriteLockHolder&) = delete;

    // Ends the transaction and gives the lock up.
    void release();

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace velmora::test
