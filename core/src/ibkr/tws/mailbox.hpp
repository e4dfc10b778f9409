// A closable FIFO between the connection's reader thread (the producer) and one waiting caller or
// subscription (the consumer). Closing wakes every waiter; values queued before the close are
// still delivered, then every read answers StreamEnd::Closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <mutex>
#include <optional>
#include <utility>

#include "ibkr/tws/client.hpp"

namespace velmora::ibkr::tws::detail {

template <class T>
class Mailbox {
  public:
    // Queues `value`; false (and `value` dropped) once closed.
    bool push(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.push_back(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    // Queues `value` in place of everything still waiting: for streams whose every value
    // replaces the one before, so a slow reader handles the newest and the queue stays at one.
    bool replace(T value) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
            queue_.clear();
            queue_.push_back(std::move(value));
        }
        ready_.notify_all();
        return true;
    }

    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }

    // Closes because the gateway refused the request; the refusal stays readable.
    void refuse(Notice notice) {
        {
            std::lock_guard lock(mutex_);
            if (!closed_) {
                refusal_ = std::move(notice);
            }
            closed_ = true;
        }
        ready_.notify_all();
    }

    std::optional<Notice> refusal() const {
        std::lock_guard lock(mutex_);
        return refusal_;
    }

    std::optional<T> try_pop() {
        std::lock_guard lock(mutex_);
        return take();
    }

    std::expected<T, StreamEnd> pop_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        ready_.wait_until(lock, deadline, [&] { return !queue_.empty() || closed_; });
        if (auto value = take()) {
            return std::move(*value);
        }
        return std::unexpected(closed_ ? StreamEnd::Closed : StreamEnd::TimedOut);
    }

    std::expected<T, StreamEnd> pop_for(std::chrono::milliseconds limit) {
        return pop_until(std::chrono::steady_clock::now() + limit);
    }

    // Waits with no limit of its own; the connection's end closes every mailbox.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closed_; });
        return take();
    }

    bool ended() const {
        std::lock_guard lock(mutex_);
        return closed_ && queue_.empty();
    }

  private:
    std::optional<T> take() {
        if (queue_.empty()) {
            return std::nullopt;
        }
        T value = std::move(queue_.front());
        queue_.pop_front();
        return value;
    }

    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> queue_;
    bool closed_ = false;
    std::optional<Notice> refusal_;
};

}  // namespace velmora::ibkr::tws::detail
