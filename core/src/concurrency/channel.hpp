// An unbounded multi-producer, single-consumer FIFO between threads. Senders are copied to every
// producing thread; the one receiver belongs to the consuming thread. The channel closes for the
// receiver when the last sender is gone, and for the senders when the receiver is gone, so either
// side learns that the other has finished without a separate stop signal.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace velmora::concurrency {

// Why recv_timeout came back without a value.
enum class RecvError {
    Timeout,  // no value arrived in time; senders remain
    Closed,   // every sender is gone and nothing is left to receive
    Woken,    // a Waker of the receiver asked it to look up; nothing arrived
};

namespace detail {

template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    std::size_t senders = 1;
    bool receiver_alive = true;
    bool woken = false;
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
class Waker;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

template <class T>
class Sender {
  public:
    Sender(const Sender& other) : core_(other.core_) { add_sender(); }
    Sender(Sender&& other) noexcept = default;
    Sender& operator=(const Sender& other) {
        if (this != &other) {
            Sender copy(other);
            swap(copy);
        }
        return *this;
    }
    Sender& operator=(Sender&& other) noexcept {
        Sender taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~Sender() { drop_sender(); }

    // Queues `value` for the receiver. False, and `value` is dropped, once the receiver is gone.
    // Any thread; never blocks beyond the queue's lock.
    [[nodiscard]] bool send(T value) {
        if (!core_) {
            return false;
        }
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) {
                return false;
            }
            core_->queue.push_back(std::move(value));
        }
        core_->ready.notify_one();
        return true;
    }

    void swap(Sender& other) noexcept { core_.swap(other.core_); }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    void add_sender() {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    void drop_sender() {
        if (!core_) {
            return;
        }
        bool last = false;
        {
            std::lock_guard lock(core_->mutex);
            last = --core_->senders == 0;
        }
        if (last) {
            core_->ready.notify_all();
        }
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
  public:
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        Receiver taken(std::move(other));
        core_.swap(taken.core_);
        return *this;
    }
    ~Receiver() { close(); }

    // The oldest queued value, waiting at most `timeout` for one. Values sent before the last
    // sender went are still delivered; Closed comes only after them. Consumer thread only.
    template <class Rep, class Period>
    std::expected<T, RecvError> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
        if (!core_) {
            return std::unexpected(RecvError::Closed);
        }
        std::unique_lock lock(core_->mutex);
        const bool woken = core_->ready.wait_for(
            lock, timeout, [&] { return !core_->queue.empty() || core_->senders == 0; });
        return take(woken);
    }

    // Everything queued, oldest first, waiting at most `timeout` for the first value, so a
    // consumer that is slower than its producers takes what piled up in one step. Ends early
    // with Woken when a Waker asks. Consumer thread only.
    template <class Rep, class Period>
    std::expected<std::deque<T>, RecvError> recv_all_timeout(
        std::chrono::duration<Rep, Period> timeout) {
        if (!core_) {
            return std::unexpected(RecvError::Closed);
        }
        std::deque<T> taken;
        std::unique_lock lock(core_->mutex);
        core_->ready.wait_for(lock, timeout, [&] {
            return !core_->queue.empty() || core_->senders == 0 || core_->woken;
        });
        const bool woken = std::exchange(core_->woken, false);
        if (!core_->queue.empty()) {
            taken.swap(core_->queue);
            return taken;
        }
        if (core_->senders == 0) {
            return std::unexpected(RecvError::Closed);
        }
        return std::unexpected(woken ? RecvError::Woken : RecvError::Timeout);
    }

    // A handle through which another thread ends the receiver's current or next wait.
    Waker<T> waker() const { return Waker<T>(core_); }

    // The oldest queued value, waiting as long as it takes; nullopt once the channel is closed
    // and drained. Consumer thread only.
    std::optional<T> recv() {
        if (!core_) {
            return std::nullopt;
        }
        std::unique_lock lock(core_->mutex);
        core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
        auto value = take(true);
        if (!value) {
            return std::nullopt;
        }
        return std::move(*value);
    }

  private:
    friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    // Called with the lock held, after the wait.
    std::expected<T, RecvError> take(bool woken) {
        if (core_->queue.empty()) {
            return std::unexpected(woken ? RecvError::Closed : RecvError::Timeout);
        }
        T value = std::move(core_->queue.front());
        core_->queue.pop_front();
        return value;
    }

    // Refuses further sends and frees what is still queued, outside the lock.
    void close() {
        if (!core_) {
            return;
        }
        std::deque<T> left;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            left.swap(core_->queue);
        }
    }

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// Ends the receiver's current wait in recv_all_timeout, or its next one, with Woken: for a
// consumer that waits on its channel and on one other condition. Keeps the channel's queue
// alive, not the channel open. Any thread.
template <class T>
class Waker {
  public:
    void wake() const {
        if (!core_) {
            return;
        }
        {
            std::lock_guard lock(core_->mutex);
            core_->woken = true;
        }
        core_->ready.notify_all();
    }

  private:
    friend class Receiver<T>;
    explicit Waker(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

    std::shared_ptr<detail::ChannelCore<T>> core_;
};

// A new open channel: one sender (copy it for more producers) and its receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace velmora::concurrency
