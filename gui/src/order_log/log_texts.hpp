// The order log's fixed texts: its "[order-logger]" lines on standard error, always written,
// and the one error its caller sees. One place for each, so that a line found in a log leads here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmora::gui::log_texts {

inline constexpr std::string_view kShuttingDown = "[order-logger] shutting down";

std::string started(std::string_view database_path);
std::string thread_error(std::string_view message);
std::string spawn_failure(std::string_view message);
// A row the database refuses for itself (a constraint); the other rows are written.
std::string insert_error(std::string_view message);
// The first failed write of an outage: the rows stay queued and are retried.
std::string write_failed(std::size_t rows_queued, std::string_view message);
// The first write after an outage.
std::string writing_again(std::size_t failed_attempts, std::size_t rows_queued);
// The queue reached its bound and kept only each order's newest row (see log_channel.hpp).
std::string queue_coalesced(std::size_t bound, std::size_t superseded);
// The database cannot be opened: the lists stay queued and opening is retried.
std::string cannot_open(std::string_view message);
// The same for the window's status line.
std::string cannot_open_status(std::string_view message);
// The window's close stopped waiting: the rows not written are kept in the backlog file...
std::string kept_at_close(std::size_t rows, std::string_view backlog_file);
// ...or could not be kept there either.
std::string not_kept_at_close(std::size_t rows, std::string_view message);
// The writer did not even answer the close's request to keep its rows.
std::string not_written_at_close(std::size_t rows);
// The rows an earlier close kept are written.
std::string kept_rows_written(std::size_t rows, std::string_view backlog_file);
// Lines of the backlog file that cannot be read as rows (one cut short, say): set aside in a file
// beside it; the other rows are written.
std::string kept_lines_unread(std::size_t lines, std::size_t first_line, std::string_view reason,
                              std::string_view aside_file);
// ...and they could not be set aside: the backlog file stays (its rows are not written twice).
std::string kept_lines_not_set_aside(std::string_view message);
// The backlog file cannot be read; it stays as it is.
std::string kept_rows_unreadable(std::string_view message);

}  // namespace velmora::gui::log_texts
