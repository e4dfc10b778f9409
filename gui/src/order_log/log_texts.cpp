/*
 * Builds the order log's messages as strings and leaves printing or showing them to the caller.
 * The functions keep no state and can be called from any thread. The arguments are copied into the
 * result, so a view passed in needs to live only for the call. Most texts open with
 * "[order-logger]", which lets them be picked out of mixed output.
 */
#include "order_log/log_texts.hpp"

#include <fmt/format.h>

namespace velmora::gui::log_texts {

std::string started(std::string_view database_path) {
    return fmt::format("[order-logger] started, db={}", database_path);
}

std::string thread_error(std::string_view message) {
    return fmt::format("[order-logger] thread error: {}", message);
}

// Has no "[order-logger]" tag, so a search for the tag misses it.
std::string spawn_failure(std::string_view message) {
    return fmt::format("Failed to spawn order-logger thread: {}", message);
}

std::string insert_error(std::string_view message) {
    return fmt::format("[order-logger] insert error: {}", message);
}

// The count comes before the cause in both the parameters and the text; the placeholders are
// filled in order, so rewording must keep that order or swap the arguments too.
std::string write_failed(std::size_t rows_queued, std::string_view message) {
    return fmt::format(
        "[order-logger] write failed, {} rows kept queued and retried until written: {}",
        rows_queued, message);
}

std::string writing_again(std::size_t failed_attempts, std::size_t rows_queued) {
    return fmt::format("[order-logger] writing again after {} failed attempts, {} rows queued",
                       failed_attempts, rows_queued);
}

// `bound` is the configured limit, not the queue's length at that moment: 1000 and 40 read as
// "queue reached 1000 rows" and "40 rows of orders ... were let go".
std::string queue_coalesced(std::size_t bound, std::size_t superseded) {
    return fmt::format(
        "[order-logger] queue reached {} rows while writing lagged: {} rows of orders with a "
        "newer row queued were let go, each order's newest row is kept",
        bound, superseded);
}

std::string cannot_open(std::string_view message) {
    return fmt::format(
        "[order-logger] cannot open orders.db, lists kept queued and opening retried: {}", message);
}

// The same failure as cannot_open() in a shorter form, without the tag or the note on retrying.
std::string cannot_open_status(std::string_view message) {
    return fmt::format("Order log: cannot open orders.db: {}", message);
}

std::string kept_at_close(std::size_t rows, std::string_view backlog_file) {
    return fmt::format(
        "[order-logger] {} rows not written by the close kept in {}, written at the next start",
        rows, backlog_file);
}

// Differs from not_written_at_close() in carrying a cause: here keeping the rows was tried and
// failed, there the wait was given up.
std::string not_kept_at_close(std::size_t rows, std::string_view message) {
    return fmt::format("[order-logger] {} rows not written by the close and not kept: {}", rows,
                       message);
}

std::string not_written_at_close(std::size_t rows) {
    return fmt::format("[order-logger] stopped waiting for the writer with {} rows not written",
                       rows);
}

std::string kept_rows_written(std::size_t rows, std::string_view backlog_file) {
    return fmt::format("[order-logger] {} rows kept by an earlier close written from {}", rows,
                       backlog_file);
}

std::string kept_lines_unread(std::size_t lines, std::size_t first_line, std::string_view reason,
                              std::string_view aside_file) {
    return fmt::format(
        "[order-logger] {} of the lines kept by an earlier close cannot be read (line {}: {}) "
        "and are set aside in {}; the other rows are written",
        lines, first_line, reason, aside_file);
}

std::string kept_lines_not_set_aside(std::string_view message) {
    return fmt::format(
        "[order-logger] lines of the rows kept by an earlier close not set aside, the file is "
        "left as it is: {}",
        message);
}

std::string kept_rows_unreadable(std::string_view message) {
    return fmt::format(
        "[order-logger] rows kept by an earlier close not read, the file is left as it is: {}",
        message);
}

}  // namespace velmora::gui::log_texts
