#include "order_log/order_logger.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "diagnostics.hpp"
#include "error.hpp"
#include "order_log/orders_db.hpp"

namespace velmora::gui {

// An unbounded FIFO from the logger to its writer thread. Sends fail once the writer has gone;
// the writer sees the end once the sender has gone and everything queued before has been taken.
struct OrderLogger::Channel {
    // False when the writer has gone; the event is then dropped.
    bool send(LogEvent event) {
        {
            const std::lock_guard lock(mutex);
            if (receiver_gone) {
                return false;
            }
            queue.push_back(std::move(event));
        }
        changed.notify_one();
        return true;
    }

    // The next event, waiting as long as it takes; nothing once the sender has gone and the queue
    // is empty.
    std::optional<LogEvent> receive() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return !queue.empty() || sender_gone; });
        if (queue.empty()) {
            return std::nullopt;
        }
        LogEvent event = std::move(queue.front());
        queue.pop_front();
        return event;
    }

    void close_sender() {
        {
            const std::lock_guard lock(mutex);
            sender_gone = true;
        }
        changed.notify_one();
    }

    // Drops whatever is still queued: nobody will write it.
    void close_receiver() {
        std::deque<LogEvent> dropped;  // freed after the lock is released
        const std::lock_guard lock(mutex);
        receiver_gone = true;
        dropped.swap(queue);
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<LogEvent> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
};

namespace {

void write_orders(sqlite::Connection& db, const LogEvent::Orders& list) {
    // One failed row (a constraint, a moment of SQLITE_BUSY) must not cost the rows after it.
    for (const Order& order : list.orders) {
        if (auto written = insert_order(db, list.account_id, order); !written) {
            diagnostics::write_line(
                fmt::format("[order-logger] insert error: {}", written.error().message));
        }
    }
}

constexpr const char* kThreadName = "order-logger";

}  // namespace

void OrderLogger::serve(const std::filesystem::path& path, Channel& channel) {
    auto db = open_orders_db(path);
    if (!db) {
        diagnostics::write_line(fmt::format("[order-logger] thread error: {}", db.error()));
        return;
    }
    diagnostics::write_line(fmt::format("[order-logger] started, db={}", path.string()));
    while (std::optional<LogEvent> event = channel.receive()) {
        const auto* list = std::get_if<LogEvent::Orders>(&event->message);
        if (list == nullptr) {
            break;  // Shutdown
        }
        write_orders(*db, *list);
    }
    diagnostics::write_line("[order-logger] shutting down");
}

void OrderLogger::run_writer(std::filesystem::path path, std::shared_ptr<Channel> channel,
                             std::promise<void> ended) noexcept {
    pthread_setname_np(pthread_self(), kThreadName);
    try {
        serve(path, *channel);
    } catch (const std::exception& failure) {
        // Only allocation can throw here; the thread must still end in order.
        diagnostics::write_line(fmt::format("[order-logger] thread error: {}", failure.what()));
    }
    channel->close_receiver();
    ended.set_value();
}

std::expected<OrderLogger, std::string> OrderLogger::start(std::filesystem::path database_path) {
    auto channel = std::make_shared<Channel>();
    std::promise<void> ended;
    std::shared_future<void> writer_ended = ended.get_future().share();
    try {
        // Nobody joins the writer: it ends by itself once its channel closes.
        std::thread(run_writer, std::move(database_path), channel, std::move(ended)).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(fmt::format("Failed to spawn order-logger thread: {}",
                                           IoError::from_errno(failure.code().value()).message));
    }
    return OrderLogger(std::move(channel), std::move(writer_ended));
}

OrderLogger::OrderLogger(std::shared_ptr<Channel> channel, std::shared_future<void> writer_ended)
    : channel_(std::move(channel)), writer_ended_(std::move(writer_ended)) {}

OrderLogger::OrderLogger(OrderLogger&& other) noexcept
    : channel_(std::exchange(other.channel_, nullptr)),
      writer_ended_(std::move(other.writer_ended_)) {}

OrderLogger& OrderLogger::operator=(OrderLogger&& other) noexcept {
    if (this != &other) {
        close();
        channel_ = std::exchange(other.channel_, nullptr);
        writer_ended_ = std::move(other.writer_ended_);
    }
    return *this;
}

OrderLogger::~OrderLogger() {
    close();
}

void OrderLogger::close() {
    if (channel_) {
        channel_->close_sender();
        channel_.reset();
    }
}

void OrderLogger::log_orders(std::string_view account_id, std::span<const Order> orders) const {
    if (orders.empty() || !channel_) {
        return;
    }
    // The copy is made here, on the producer's side, so the writer owns what it writes.
    channel_->send(
        LogEvent{LogEvent::Orders{std::string(account_id), {orders.begin(), orders.end()}}});
}

void OrderLogger::shutdown() const {
    if (channel_) {
        channel_->send(LogEvent{LogEvent::Shutdown{}});
    }
}

bool OrderLogger::shutdown_and_wait(std::chrono::milliseconds bound) const {
    if (!channel_) {
        return false;
    }
    shutdown();
    return writer_ended_.wait_for(bound) == std::future_status::ready;
}

std::filesystem::path orders_db_path_beside(const std::filesystem::path& config_file) {
    return std::filesystem::path(config_file).replace_filename("orders.db");
}

}  // namespace velmora::gui
