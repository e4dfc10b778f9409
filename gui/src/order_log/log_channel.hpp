// The channel from the order log's producers to its writer thread, and the writer's progress back
// to whoever waits for it to finish. Producers send from any thread and never wait for the
// writer; the writer thread alone takes and reports; a closer on any thread waits.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

#include "order_log/order_logger.hpp"

namespace velmora::gui {

class LogChannel {
  public:
    using Clock = std::chrono::steady_clock;

    // Queues `event`; false when the writer takes nothing more, and the event is dropped.
    bool send(LogEvent event);
    // No more events will come: the writer ends once it has written what was queued.
    void close_sender();

    struct Taken {
        std::deque<LogEvent> events;
        bool sender_gone = false;
    };
    // The oldest events queued, as many as hold `max_orders` orders and at least one, waiting
    // until something is queued, the sender has gone, or `until` passes (without `until`, as long
    // as it takes). `sender_gone` only once nothing is left behind.
    Taken take(std::optional<Clock::time_point> until, std::size_t max_orders);
    // The writer takes nothing more: what is still queued is dropped and later sends fail.
    void close_receiver();

    // The writer's rows written so far and rows it still holds.
    void report_progress(std::size_t rows_written, std::size_t rows_held);
    // The writer is busy writing rows it has not committed yet: as good as progress for a wait.
    void report_activity();
    // The writer has ended, with its database closed.
    void report_ended();

    // Waits until the writer has ended, for as long as it keeps writing rows and at most `stall`
    // while it writes none (a writer waiting on a lock or a full disk writes none). Answers nothing
    // when it has ended, or the rows still not written.
    std::optional<std::size_t> wait_for_end(std::chrono::milliseconds stall);

  private:
    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable progressed_;
    std::deque<LogEvent> queue_;
    std::size_t queued_orders_ = 0;
    bool sender_gone_ = false;
    bool receiver_gone_ = false;
    std::size_t rows_written_ = 0;
    std::size_t rows_held_ = 0;
    std::size_t activity_ = 0;  // advances with every report of the writer
    bool writer_ended_ = false;
};

}  // namespace velmora::gui
