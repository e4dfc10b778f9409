// The rows a window's close could not write, kept in the file "orders.db-backlog" beside the
// database and written at the next start. One row a line, as a JSON object named by the columns,
// so the file can be read by hand; each close's rows carry one batch id, which the database
// records in the transaction that writes them, so a start that dies before removing the file
// writes none of them twice. Lines that cannot be read (one cut short by a close that was killed
// or ran out of disk) are set aside in "orders.db-backlog-unread" and never hold the others
// back. Only the order log's writer threads use these; one writer of a process at a time holds
// what the file kept (see KeptRows).
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "order_log/order_backlog.hpp"
#include "order_log/orders_db.hpp"

namespace velmora::gui {

// "orders.db" → "orders.db-backlog", beside it.
std::filesystem::path backlog_file_beside(const std::filesystem::path& database);
// "orders.db-backlog" → "orders.db-backlog-unread", beside it.
std::filesystem::path unread_lines_file_beside(const std::filesystem::path& backlog_file);

// Appends `rows` to `file` as one batch, on a line of their own, and flushes them to the disk
// before answering. The file is made readable by its owner only; a link at its name is refused.
// Answers the failure's text.
std::expected<void, std::string> keep_in_backlog_file(const std::filesystem::path& file,
                                                      std::span<const HeldRow> rows);

// A row of the file with the batch it was kept in (empty for a row kept without one).
struct KeptRow {
    std::string batch;
    OrderRow row;
};

// A line of the file that could not be read as a row, with its number and why.
struct UnreadLine {
    std::size_t number = 0;
    std::string text;
    std::string reason;
};

// The rows the file kept, claimed by one writer of the process while it writes them: a second
// writer starting meanwhile (a reconnect) finds none. The file goes once they are written.
class KeptRows {
  public:
    // The claim, with no rows when there is no file or another writer holds it. Fails when the
    // file cannot be opened or read (a link at its name, say): it then stays as it is.
    static std::expected<KeptRows, std::string> claim(const std::filesystem::path& file);

    KeptRows(KeptRows&& other) noexcept;
    KeptRows& operator=(KeptRows&& other) noexcept;
    ~KeptRows();

    // The batches the rows came in; rows kept without one (by an older version) have none.
    const std::vector<std::string>& batches() const { return batches_; }
    const std::vector<UnreadLine>& unread_lines() const { return unread_; }
    // The rows, leaving out those of the batches `written` answers true for.
    std::vector<OrderRow> take_rows(const std::function<bool(const std::string& batch)>& written);

    // The rows are in the database: the lines that could not be read are set aside, then the
    // file goes, and with it the claim. When they cannot be set aside the file stays (its rows
    // are not written again) and the failure's text is answered.
    std::expected<void, std::string> written();

  private:
    explicit KeptRows(std::filesystem::path file);
    void release();

    std::filesystem::path file_;  // empty when nothing is claimed
    std::vector<KeptRow> rows_;
    std::vector<std::string> batches_;
    std::vector<UnreadLine> unread_;
};

}  // namespace velmora::gui
