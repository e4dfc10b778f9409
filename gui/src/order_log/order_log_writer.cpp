#include "order_log/order_log_writer.hpp"

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.hpp"
#include "order_log/backlog_file.hpp"
#include "order_log/log_texts.hpp"
#include "order_log/order_backlog.hpp"
#include "order_log/orders_db.hpp"
#include "order_log/retry_pause.hpp"

namespace velmora::gui {
namespace {

using Failure = std::string;

// The writer's own state: its connection once open, the rows it holds, what it has written, and
// how long to wait after a failure.
class Writer {
  public:
    Writer(const std::filesystem::path& path, LogChannel& channel, const OrderLogTimings& timings,
           const OrderLogLimits& limits, const OrderLogWatcher& watcher)
        : path_(path),
          backlog_file_(backlog_file_beside(path)),
          channel_(channel),
          timings_(timings),
          limits_(limits),
          watcher_(watcher),
          backlog_(limits.backlog),
          pause_(timings) {}

    void run() {
        // A writer of the same database started before this one may still hold rows older than
        // any of these: it goes first, and the close can still ask for them to be kept meanwhile.
        if (!channel_.wait_for_turn()) {
            keep_at_close();
            return;
        }
        bool ending = false;
        while (true) {
            if (!db_ && RetryPause::Clock::now() >= pause_.next_attempt()) {
                try_open();
            }
            if (backlog_.empty()) {
                if (ending) {
                    return;
                }
                // While the database is not open, only until the next try at opening it.
                const auto until = db_ ? std::nullopt : std::optional(pause_.next_attempt());
                LogChannel::Taken taken = channel_.take(until, limits_.rows_per_transaction);
                if (taken.spill) {
                    keep_at_close();
                    return;
                }
                ending = taken.ending;
                accept(std::move(taken));
                continue;
            }
            if (channel_.spill_asked_by(pause_.next_attempt())) {
                keep_at_close();
                return;
            }
            if (db_) {
                try_write();
            }
        }
    }

    // Closing the connection checkpoints the journal into the database, which a slow disk
    // takes its time over: the close waits for it as for a commit.
    void close_database() {
        if (db_) {
            channel_.report_commit(true);
            db_.reset();
            channel_.report_commit(false);
        }
    }

  private:
    void accept(LogChannel::Taken taken) {
        for (LogEvent::Orders& list : taken.lists) {
            backlog_.add(list.account_id, std::move(list.orders));
            // Making the rows of a long queue takes a loaded machine a while; it is the start of
            // their transaction, and the close waits for it.
            channel_.report_activity();
        }
        channel_.report_held(backlog_.rows());
    }

    void try_open() {
        // Setting a new file up takes a slow disk several syncs: the close waits for them.
        channel_.report_commit(true);
        auto db = open_orders_db(path_, timings_.busy_timeout);
        channel_.report_commit(false);
        if (!db) {
            if (pause_.fail(RetryPause::Clock::now())) {
                diagnostics::write_line(log_texts::cannot_open(db.error()));
                tell_watcher(log_texts::cannot_open_status(db.error()));
            }
            return;
        }
        db_.emplace(std::move(*db));
        diagnostics::write_line(log_texts::started(path_.string()));
        if (pause_.succeed() > 0) {
            tell_watcher(std::nullopt);
        }
        take_kept_rows();
    }

    void tell_watcher(const std::optional<std::string>& status) const {
        if (!watcher_) {
            return;
        }
        try {
            watcher_(status);
        } catch (...) {
            // The window misses one status; the order log goes on.
        }
    }

    // The rows an earlier close kept go first, before anything of this run; those of a batch
    // already written (by a start that ended before it removed the file) are left out.
    void take_kept_rows() {
        auto kept = KeptRows::claim(backlog_file_);
        if (!kept) {
            diagnostics::write_line(log_texts::kept_rows_unreadable(kept.error()));
            return;
        }
        if (const std::vector<UnreadLine>& unread = kept->unread_lines(); !unread.empty()) {
            diagnostics::write_line(log_texts::kept_lines_unread(
                unread.size(), unread.front().number, unread.front().reason,
                unread_lines_file_beside(backlog_file_).string()));
        }
        std::vector<OrderRow> rows = kept->take_rows([this](const std::string& batch) {
            auto written = kept_batch_written(*db_, batch);
            return written && *written;  // when it cannot be told, writing it again loses nothing
        });
        if (rows.empty()) {
            finish_kept_rows(*kept);
            return;
        }
        backlog_.add_kept(std::move(rows));
        kept_rows_.emplace(std::move(*kept));
    }

    // The kept rows are in the database (or none was left to write): the file goes.
    void finish_kept_rows(KeptRows& kept) {
        if (auto finished = kept.written(); !finished) {
            diagnostics::write_line(log_texts::kept_lines_not_set_aside(finished.error()));
        }
    }

    // One try at the held rows; a failure waits out the pause before the next.
    void try_write() {
        const std::size_t rows = backlog_.rows();
        const std::size_t kept = backlog_.kept_rows();
        auto written = write_held();
        if (written) {
            rows_written_ += rows - refused_;
            if (kept > 0 && kept_rows_) {
                finish_kept_rows(*kept_rows_);
                kept_rows_.reset();
                diagnostics::write_line(log_texts::kept_rows_written(kept, backlog_file_.string()));
            }
            if (const std::size_t failures = pause_.succeed(); failures > 0) {
                diagnostics::write_line(
                    log_texts::writing_again(failures, channel_.rows_waiting()));
            }
            channel_.report_written(rows_written_, backlog_.rows());
            return;
        }
        // Not progress: a writer that keeps failing must not hold the close up.
        channel_.report_held(backlog_.rows());
        if (pause_.fail(RetryPause::Clock::now())) {
            diagnostics::write_line(log_texts::write_failed(rows, written.error().message));
        }
    }

    // Writes the held rows in one transaction. A failure of the database leaves them held, with
    // nothing of them written; a row the database refuses for itself is left out alone.
    sqlite::SqlResult<void> write_held() {
        refused_ = 0;
        if (auto begun = begin_write(*db_); !begun) {
            roll_back_write(*db_);
            return begun;
        }
        std::vector<std::string> refused;
        for (const HeldRow& held : backlog_.held()) {
            auto inserted = insert_row(*db_, held.row);
            if (inserted) {
                // A long transaction on a slow machine must not look like a stalled writer.
                channel_.report_activity();
                continue;
            }
            if (!fails_the_row_only(inserted.error())) {
                roll_back_write(*db_);
                return inserted;
            }
            refused.push_back(std::move(inserted.error().message));
            backlog_.forget(held.key);
        }
        // In the same transaction as their rows: written once, whenever the file goes.
        if (backlog_.kept_rows() > 0 && kept_rows_) {
            for (const std::string& batch : kept_rows_->batches()) {
                if (auto recorded = record_kept_batch(*db_, batch); !recorded) {
                    roll_back_write(*db_);
                    return recorded;
                }
            }
        }
        channel_.report_commit(true);
        auto committed = commit_write(*db_);
        channel_.report_commit(false);
        if (!committed) {
            roll_back_write(*db_);
            return committed;
        }
        backlog_.drop_written();
        refused_ = refused.size();
        for (const std::string& message : refused) {
            diagnostics::write_line(log_texts::insert_error(message));
        }
        return {};
    }

    // The close stopped waiting: every row not written goes to the backlog file, except those
    // that came from it and are still there.
    void keep_at_close() {
        // Writing the file is the close's last commit: it waits for it.
        channel_.report_commit(true);
        keep_rest_in_file();
        channel_.report_commit(false);
    }

    void keep_rest_in_file() {
        for (LogEvent::Orders& list : channel_.take_rest()) {
            backlog_.add(list.account_id, std::move(list.orders));
        }
        const std::size_t still_in_file = kept_rows_ ? backlog_.kept_rows() : 0;
        const std::vector<HeldRow> held = backlog_.take_all();
        if (held.empty()) {
            return;
        }
        const std::span<const HeldRow> rows = std::span(held).subspan(still_in_file);
        auto kept = keep_in_backlog_file(backlog_file_, rows);
        diagnostics::write_line(kept ? log_texts::kept_at_close(held.size(), backlog_file_.string())
                                     : log_texts::not_kept_at_close(rows.size(), kept.error()));
    }

    std::filesystem::path path_;
    std::filesystem::path backlog_file_;
    LogChannel& channel_;
    OrderLogTimings timings_;
    OrderLogLimits limits_;
    const OrderLogWatcher& watcher_;
    std::optional<sqlite::Connection> db_;
    OrderBacklog backlog_;
    RetryPause pause_;
    std::optional<KeptRows> kept_rows_;
    std::size_t rows_written_ = 0;
    std::size_t refused_ = 0;
};

}  // namespace

void serve_order_log(const std::filesystem::path& path, LogChannel& channel,
                     const OrderLogTimings& timings, const OrderLogLimits& limits,
                     const OrderLogWatcher& watcher) {
    Writer writer(path, channel, timings, limits, watcher);
    writer.run();
    diagnostics::write_line(log_texts::kShuttingDown);
    writer.close_database();
}

}  // namespace velmora::gui
