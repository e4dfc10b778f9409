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
// The queue reached its bound and kept only each order's latest row (see order_backlog.hpp).
std::string queue_coalesced(std::size_t bound, std::size_t superseded, std::size_t oldest);
// The window closed before the writer could write everything (the database stayed unwritable).
std::string not_written_at_close(std::size_t rows);

}  // namespace velmora::gui::log_texts
