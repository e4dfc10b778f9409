// The order log's queue, from its producers to its writer thread, and the writer's progress back
// to whoever waits for it to finish. Producers send from any thread and never wait for the
// writer; the writer thread alone takes and reports; a closer on any thread waits.
//
// The queue is bounded: past its bound it coalesces, keeping of each order only its newest row
// (the states it has left since are let go, and counted), so a slow or unwritable disk costs at
// most the bound plus one row per order, which the session's state holds anyway. An order's
// newest row is never let go, and one line tells of what is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "order_log/order_logger.hpp"

namespace velmora::gui {

class LogChannel {
  public:
    using Clock = std::chrono::steady_clock;

    explicit LogChannel(std::size_t bound_rows);

    // Queues the list; false when the writer takes nothing more (after a shutdown, or once the
    // writer has ended), and the list is dropped.
    bool send(LogEvent::Orders list);
    // The writer is to end once it has written what was queued before; later lists are dropped.
    void shut_down();
    // No more lists will come: as shut_down().
    void close_sender() { shut_down(); }

    struct Taken {
        std::vector<LogEvent::Orders> lists;
        // The shutdown came and nothing is left behind.
        bool ending = false;
        // The closer stopped waiting: what the writer holds goes to the backlog file.
        bool spill = false;
    };
    // The oldest whole lists, as many as hold `max_rows` rows and at least one, waiting until
    // something is queued, the shutdown came, a spill is asked for, or `until` passes (without
    // `until`, as long as it takes).
    Taken take(std::optional<Clock::time_point> until, std::size_t max_rows);
    // Every list still queued; the writer takes nothing more and later sends fail.
    std::vector<LogEvent::Orders> take_rest();
    // Waits until `until` or until a spill is asked for; true in the second case.
    bool spill_asked_by(Clock::time_point until);

    // The writers before this one on the same database have ended (see writer_turns.hpp).
    void give_turn();
    // Waits until the turn is given (true) or a spill is asked for (false).
    bool wait_for_turn();

    // The writer's reports: rows committed so far and rows it holds, a row inserted, a commit
    // begun or ended, and its end.
    void report_written(std::size_t rows_written, std::size_t rows_held);
    // Rows the writer holds now; not progress, as taking rows writes none.
    void report_held(std::size_t rows_held);
    void report_activity();
    void report_commit(bool under_way);
    void report_ended();

    // Waits until the writer has ended, for as long as it makes progress (a row inserted or
    // committed, a commit under way however long it takes) and at most `stall` while it makes
    // none (a writer waiting on a lock or a full disk makes none). True when it has ended.
    bool wait_for_end(std::chrono::milliseconds stall);
    // Asks the writer to keep what it holds in the backlog file and end.
    void ask_to_spill();
    bool spill_asked() const;

    bool writer_ended() const;
    // Rows queued and held by the writer, not yet written; rows committed.
    std::size_t rows_waiting() const;
    std::size_t rows_written() const;

  private:
    // Answers the rows it let go; it tells of them once each time the queue fills up.
    std::size_t coalesce();

    const std::size_t bound_rows_;
    mutable std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable progressed_;
    std::deque<LogEvent::Orders> queue_;
    std::size_t queued_rows_ = 0;
    std::size_t coalesce_above_;
    bool reported_coalescing_ = false;
    bool shut_down_ = false;
    bool receiver_gone_ = false;
    bool spill_asked_ = false;
    bool turn_ = false;
    std::size_t rows_written_ = 0;
    std::size_t rows_held_ = 0;
    std::size_t activity_ = 0;  // advances with every report of the writer
    bool commit_under_way_ = false;
    bool writer_ended_ = false;
};

}  // namespace velmora::gui
