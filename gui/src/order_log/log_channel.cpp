/*
 * Passes lists of orders from sending threads to one writer and carries the writer's progress
 * back, all under one mutex. send() queues and take() removes from the front, while coalesce()
 * thins the queue when it grows past a threshold. queued_ wakes the writer for lists, its turn, a
 * shutdown or a spill; progressed_ wakes whoever is in wait_for_end(). A closer typically calls
 * shut_down(), waits, and on a stall calls ask_to_spill(), after which the writer can collect the
 * remainder with take_rest().
 */
#include "order_log/log_channel.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "diagnostics.hpp"
#include "order_log/log_texts.hpp"
#include "order_log/order_key.hpp"

namespace velmora::gui {

LogChannel::LogChannel(std::size_t bound_rows)
    : bound_rows_(bound_rows), coalesce_above_(bound_rows) {}

bool LogChannel::send(LogEvent::Orders list) {
    std::size_t let_go = 0;
    {
        const std::lock_guard lock(mutex_);
        if (shut_down_ || receiver_gone_) {
            return false;
        }
        // Counted before the list is moved into the queue, as its size cannot be relied on
        // afterwards.
        queued_rows_ += list.orders.size();
        queue_.push_back(std::move(list));
        if (queued_rows_ > coalesce_above_) {
            let_go = coalesce();
        }
        // One line for each time the queue fills up, not one for every list after it.
        if (let_go == 0 || std::exchange(reported_coalescing_, true)) {
            let_go = 0;
        }
    }
    queued_.notify_one();
    // Written after the lock is released, so that output does not hold up other senders or the
    // writer.
    if (let_go > 0) {
        diagnostics::write_line(log_texts::queue_coalesced(bound_rows_, let_go));
    }
    return true;
}

// Expects mutex_ to be held. With lists [A1, B1] and [A2] queued, the walk meets A2 first, so A1
// is dropped and the result is 1.
std::size_t LogChannel::coalesce() {
    // Newest first, so the first row met of an order is its newest.
    std::unordered_set<OrderKey> seen;
    std::size_t let_go = 0;
    for (auto list = queue_.rbegin(); list != queue_.rend(); ++list) {
        std::vector<Order>& orders = list->orders;
        std::vector<bool> superseded(orders.size(), false);
        for (std::size_t i = orders.size(); i-- > 0;) {
            // An order without a key cannot be matched with another, so it is kept.
            if (auto key = order_key(orders[i])) {
                superseded[i] = !seen.insert(std::move(*key)).second;
            }
        }
        std::size_t kept = 0;
        for (std::size_t i = 0; i < orders.size(); ++i) {
            if (!superseded[i]) {
                // Kept orders slide forward in their original sequence; the test avoids moving an
                // order onto itself.
                if (kept != i) {
                    orders[kept] = std::move(orders[i]);
                }
                ++kept;
            }
        }
        let_go += orders.size() - kept;
        queued_rows_ -= orders.size() - kept;
        orders.resize(kept);
    }
    std::erase_if(queue_, [](const LogEvent::Orders& list) { return list.orders.empty(); });
    // What is left is one row per order; coalescing again before the queue has doubled would
    // only walk the same rows again.
    coalesce_above_ = std::max(bound_rows_, 2 * queued_rows_);
    return let_go;
}

void LogChannel::shut_down() {
    {
        const std::lock_guard lock(mutex_);
        shut_down_ = true;
    }
    queued_.notify_one();
}

LogChannel::Taken LogChannel::take(std::optional<Clock::time_point> until, std::size_t max_rows) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !queue_.empty() || shut_down_ || spill_asked_; };
    if (until) {
        queued_.wait_until(lock, *until, ready);
    } else {
        queued_.wait(lock, ready);
    }
    Taken taken;
    taken.spill = spill_asked_;
    // The queue is left untouched on a spill; take_rest() fetches it.
    if (taken.spill) {
        return taken;
    }
    std::size_t rows = 0;
    // Lists are not split. With lists of 3, 4 and 5 rows and a `max_rows` of 8, the first two are
    // taken, as 7 + 5 exceeds 8. A first list of 20 rows is taken alone, or it would block the
    // queue for good.
    while (!queue_.empty() &&
           (taken.lists.empty() || rows + queue_.front().orders.size() <= max_rows)) {
        rows += queue_.front().orders.size();
        taken.lists.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    queued_rows_ -= rows;
    coalesce_above_ = std::max(bound_rows_, 2 * queued_rows_);
    // Only an emptied queue arms the coalescing message again; a partly drained one that refills
    // stays silent.
    if (queue_.empty()) {
        reported_coalescing_ = false;
    }
    // Lists left over because of `max_rows` keep this false after a shutdown, so the writer has to
    // come back for them.
    taken.ending = shut_down_ && queue_.empty();
    return taken;
}

std::vector<LogEvent::Orders> LogChannel::take_rest() {
    const std::lock_guard lock(mutex_);
    // Set under the same lock that empties the queue, so no list can slip in after the last look.
    receiver_gone_ = true;
    std::vector<LogEvent::Orders> rest(std::make_move_iterator(queue_.begin()),
                                       std::make_move_iterator(queue_.end()));
    queue_.clear();
    queued_rows_ = 0;
    return rest;
}

bool LogChannel::spill_asked_by(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    return queued_.wait_until(lock, until, [this] { return spill_asked_; });
}

void LogChannel::give_turn() {
    {
        const std::lock_guard lock(mutex_);
        turn_ = true;
    }
    queued_.notify_all();
}

bool LogChannel::wait_for_turn() {
    std::unique_lock lock(mutex_);
    queued_.wait(lock, [this] { return turn_ || spill_asked_; });
    // A spill wins when both flags are set.
    return turn_ && !spill_asked_;
}

void LogChannel::report_written(std::size_t rows_written, std::size_t rows_held) {
    {
        const std::lock_guard lock(mutex_);
        rows_written_ = rows_written;
        rows_held_ = rows_held;
        ++activity_;
    }
    progressed_.notify_all();
}

void LogChannel::report_held(std::size_t rows_held) {
    const std::lock_guard lock(mutex_);
    // activity_ stays unchanged, so this report does not extend a closer's wait.
    rows_held_ = rows_held;
}

void LogChannel::report_activity() {
    {
        const std::lock_guard lock(mutex_);
        ++activity_;
    }
    progressed_.notify_all();
}

void LogChannel::report_commit(bool under_way) {
    {
        const std::lock_guard lock(mutex_);
        commit_under_way_ = under_way;
        ++activity_;
    }
    progressed_.notify_all();
}

void LogChannel::report_ended() {
    std::deque<LogEvent::Orders> dropped;  // freed after the lock is released
    {
        const std::lock_guard lock(mutex_);
        // Sends are refused from here on, since nobody would take the lists, and rows_waiting()
        // falls to 0.
        receiver_gone_ = true;
        dropped.swap(queue_);
        queued_rows_ = 0;
        rows_held_ = 0;
        writer_ended_ = true;
    }
    progressed_.notify_all();
}

// Each report starts a new `stall` period: with 5 seconds, and reports at 3 and 7, the wait gives
// up at 12. Comparing a counter catches a report made before this thread wakes.
bool LogChannel::wait_for_end(std::chrono::milliseconds stall) {
    std::unique_lock lock(mutex_);
    while (!writer_ended_) {
        const std::size_t activity = activity_;
        const bool moved = progressed_.wait_for(lock, stall, [&] {
            return writer_ended_ || activity_ != activity || commit_under_way_;
        });
        if (!moved) {
            return false;
        }
        // However long a commit takes, the disk is writing: wait for it to end.
        progressed_.wait(lock, [&] { return writer_ended_ || !commit_under_way_; });
    }
    return true;
}

void LogChannel::ask_to_spill() {
    {
        const std::lock_guard lock(mutex_);
        spill_asked_ = true;
    }
    queued_.notify_all();
}

bool LogChannel::spill_asked() const {
    const std::lock_guard lock(mutex_);
    return spill_asked_;
}

bool LogChannel::writer_ended() const {
    const std::lock_guard lock(mutex_);
    return writer_ended_;
}

std::size_t LogChannel::rows_waiting() const {
    const std::lock_guard lock(mutex_);
    return queued_rows_ + rows_held_;
}

std::size_t LogChannel::rows_written() const {
    const std::lock_guard lock(mutex_);
    return rows_written_;
}

}  // namespace velmora::gui
