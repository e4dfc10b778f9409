#include "order_log/order_log_writer.hpp"

#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "diagnostics.hpp"
#include "order_log/log_texts.hpp"
#include "order_log/order_backlog.hpp"
#include "order_log/orders_db.hpp"
#include "order_log/retry_pause.hpp"

namespace velmora::gui {
namespace {

// The writer's own state: its connection, the rows it holds and what it has written.
class Writer {
  public:
    Writer(sqlite::Connection db, const OrderLogLimits& limits)
        : db_(std::move(db)), limits_(limits), backlog_(limits.backlog) {}

    bool idle() const { return backlog_.empty(); }
    std::size_t rows_held() const { return backlog_.rows(); }
    std::size_t rows_written() const { return rows_written_; }

    void accept(LogEvent::Orders list) {
        const bool was_empty = backlog_.empty();
        const Coalesced let_go = backlog_.add(list.account_id, std::move(list.orders));
        if (was_empty) {
            reported_coalescing_ = false;
        }
        // One line for each time the queue fills up, not one for every list after it.
        if ((let_go.superseded > 0 || let_go.oldest > 0) && !reported_coalescing_) {
            reported_coalescing_ = true;
            diagnostics::write_line(
                log_texts::queue_coalesced(limits_.backlog.rows, let_go.superseded, let_go.oldest));
        }
    }

    // Writes the oldest lists in one transaction. A failure of the database leaves them queued,
    // with nothing of them written; a row the database refuses for itself is left out alone.
    sqlite::SqlResult<void> write_next(LogChannel& channel) {
        const std::size_t lists = backlog_.lists_within(limits_.rows_per_transaction);
        if (auto begun = begin_write(db_); !begun) {
            roll_back_write(db_);
            return begun;
        }
        std::vector<std::string> refused;
        std::size_t written = 0;
        for (std::size_t i = 0; i < lists; ++i) {
            for (const OrderRow& row : backlog_.list(i)) {
                auto inserted = insert_row(db_, row);
                if (inserted) {
                    // A long transaction on a slow machine must not look like a stalled writer;
                    // every row tells, as a loaded machine can stretch any batch of them.
                    ++written;
                    channel.report_activity();
                    continue;
                }
                if (!fails_the_row_only(inserted.error())) {
                    roll_back_write(db_);
                    return inserted;
                }
                refused.push_back(std::move(inserted.error().message));
                backlog_.forget(row);
            }
        }
        if (auto committed = commit_write(db_); !committed) {
            roll_back_write(db_);
            return committed;
        }
        backlog_.drop_written(lists);
        rows_written_ += written;
        for (const std::string& message : refused) {
            diagnostics::write_line(log_texts::insert_error(message));
        }
        return {};
    }

  private:
    sqlite::Connection db_;
    OrderLogLimits limits_;
    OrderBacklog backlog_;
    std::size_t rows_written_ = 0;
    bool reported_coalescing_ = false;
};

// Hands the taken lists to the writer; true once the shutdown is among them or the sender has
// gone. Lists sent after the shutdown are not written.
bool accept_taken(LogChannel::Taken taken, Writer& writer) {
    for (LogEvent& event : taken.events) {
        auto* list = std::get_if<LogEvent::Orders>(&event.message);
        if (list == nullptr) {
            return true;
        }
        writer.accept(std::move(*list));
    }
    return taken.sender_gone;
}

// One try at the oldest lists; a failure waits out the pause before the next.
void try_write(Writer& writer, RetryPause& pause, LogChannel& channel) {
    auto written = writer.write_next(channel);
    if (written) {
        if (const std::size_t failures = pause.succeed(); failures > 0) {
            diagnostics::write_line(log_texts::writing_again(failures, writer.rows_held()));
        }
        return;
    }
    if (pause.fail(RetryPause::Clock::now())) {
        diagnostics::write_line(
            log_texts::write_failed(writer.rows_held(), written.error().message));
    }
}

void run(Writer& writer, LogChannel& channel, const OrderLogTimings& timings,
         const OrderLogLimits& limits) {
    RetryPause pause(timings);
    bool stopping = false;
    while (true) {
        if (!stopping) {
            // With nothing to write, wait for lists; with rows held, take what came meanwhile
            // and go on, or after a failure wait out the pause, still taking lists.
            const auto until = writer.idle() ? std::nullopt : std::optional(pause.next_attempt());
            // A transaction's worth at a time, so that rows are written while more arrive; during
            // an outage all of it, so that the queue's bound sees every row that waits.
            const std::size_t max_orders = pause.failing() ? SIZE_MAX : limits.rows_per_transaction;
            stopping = accept_taken(channel.take(until, max_orders), writer);
            if (stopping) {
                channel.close_receiver();
            }
        } else if (!writer.idle()) {
            std::this_thread::sleep_until(pause.next_attempt());
        }
        if (writer.idle()) {
            if (stopping) {
                return;
            }
            continue;
        }
        if (RetryPause::Clock::now() < pause.next_attempt()) {
            continue;
        }
        try_write(writer, pause, channel);
        channel.report_progress(writer.rows_written(), writer.rows_held());
    }
}

}  // namespace

void serve_order_log(const std::filesystem::path& path, LogChannel& channel,
                     const OrderLogTimings& timings, const OrderLogLimits& limits) {
    auto db = open_orders_db(path, timings.busy_timeout);
    if (!db) {
        diagnostics::write_line(log_texts::thread_error(db.error()));
        return;
    }
    diagnostics::write_line(log_texts::started(path.string()));
    Writer writer(std::move(*db), limits);
    run(writer, channel, timings, limits);
    diagnostics::write_line(log_texts::kShuttingDown);
}

}  // namespace velmora::gui
