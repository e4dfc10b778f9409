// The rows a window's close could not write, kept in the file "orders.db-backlog" beside the
// database and written at the next start. One row a line, as a JSON object named by the columns,
// so the file can be read by hand. Only the order log's writer threads use it; one writer of a
// process at a time holds what the file kept (see KeptRows).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "order_log/order_backlog.hpp"
#include "order_log/orders_db.hpp"

namespace velmora::gui {

// "orders.db" → "orders.db-backlog", beside it.
std::filesystem::path backlog_file_beside(const std::filesystem::path& database);

// Appends `rows` to `file`, made readable by its owner only. Answers the failure's text.
std::expected<void, std::string> keep_in_backlog_file(const std::filesystem::path& file,
                                                      std::span<const HeldRow> rows);

// The rows the file kept, claimed by one writer of the process while it writes them: a second
// writer starting meanwhile (a reconnect) finds none. The file goes once they are written.
class KeptRows {
  public:
    // The claim, with no rows when there is no file or another writer holds it. Fails when the
    // file cannot be read whole ("{file}: line 3: …"): it then stays as it is.
    static std::expected<KeptRows, std::string> claim(const std::filesystem::path& file);

    KeptRows(KeptRows&& other) noexcept;
    KeptRows& operator=(KeptRows&& other) noexcept;
    ~KeptRows();

    std::vector<OrderRow> take_rows() { return std::move(rows_); }
    // The rows are in the database: the file goes, and with it the claim.
    void written();

  private:
    explicit KeptRows(std::filesystem::path file);
    void release();

    std::filesystem::path file_;  // empty when nothing is claimed
    std::vector<OrderRow> rows_;
};

}  // namespace velmora::gui
