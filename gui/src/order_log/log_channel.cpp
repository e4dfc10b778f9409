#include "order_log/log_channel.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace velmora::gui {
namespace {

std::size_t orders_in(const LogEvent& event) {
    const auto* list = std::get_if<LogEvent::Orders>(&event.message);
    return list != nullptr ? list->orders.size() : 0;
}

}  // namespace

bool LogChannel::send(LogEvent event) {
    {
        const std::lock_guard lock(mutex_);
        if (receiver_gone_) {
            return false;
        }
        queued_orders_ += orders_in(event);
        queue_.push_back(std::move(event));
    }
    queued_.notify_one();
    return true;
}

void LogChannel::close_sender() {
    {
        const std::lock_guard lock(mutex_);
        sender_gone_ = true;
    }
    queued_.notify_one();
}

LogChannel::Taken LogChannel::take(std::optional<Clock::time_point> until, std::size_t max_orders) {
    std::unique_lock lock(mutex_);
    const auto ready = [this] { return !queue_.empty() || sender_gone_; };
    if (until) {
        queued_.wait_until(lock, *until, ready);
    } else {
        queued_.wait(lock, ready);
    }
    Taken taken;
    std::size_t orders = 0;
    while (!queue_.empty() && (taken.events.empty() || orders < max_orders)) {
        orders += orders_in(queue_.front());
        taken.events.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    queued_orders_ -= std::min(orders, queued_orders_);
    taken.sender_gone = sender_gone_ && queue_.empty();
    return taken;
}

void LogChannel::close_receiver() {
    std::deque<LogEvent> dropped;  // freed after the lock is released
    const std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    dropped.swap(queue_);
    queued_orders_ = 0;
}

void LogChannel::report_progress(std::size_t rows_written, std::size_t rows_held) {
    {
        const std::lock_guard lock(mutex_);
        rows_written_ = rows_written;
        rows_held_ = rows_held;
        ++activity_;
    }
    progressed_.notify_all();
}

void LogChannel::report_activity() {
    {
        const std::lock_guard lock(mutex_);
        ++activity_;
    }
    progressed_.notify_all();
}

void LogChannel::report_ended() {
    {
        const std::lock_guard lock(mutex_);
        writer_ended_ = true;
        rows_held_ = 0;
    }
    progressed_.notify_all();
}

std::optional<std::size_t> LogChannel::wait_for_end(std::chrono::milliseconds stall) {
    std::unique_lock lock(mutex_);
    while (!writer_ended_) {
        const std::size_t activity = activity_;
        const bool moved = progressed_.wait_for(
            lock, stall, [&] { return writer_ended_ || activity_ != activity; });
        if (!moved) {
            return rows_held_ + queued_orders_;
        }
    }
    return std::nullopt;
}

}  // namespace velmora::gui
