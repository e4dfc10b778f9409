#include "order_log/order_logger.hpp"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <thread>
#include <utility>

#include "diagnostics.hpp"
#include "error.hpp"
#include "order_log/log_channel.hpp"
#include "order_log/log_texts.hpp"
#include "order_log/order_log_writer.hpp"
#include "order_log/writer_turns.hpp"

namespace velmora::gui {

struct OrderLogger::Channel : LogChannel {
    using LogChannel::LogChannel;
};

namespace {

constexpr const char* kThreadName = "order-logger";

void run_writer(const std::filesystem::path& path, const std::shared_ptr<LogChannel>& channel,
                WriterTurn turn, const OrderLogTimings& timings, const OrderLogLimits& limits,
                const OrderLogWatcher& watcher) noexcept {
    pthread_setname_np(pthread_self(), kThreadName);
    try {
        serve_order_log(path, *channel, timings, limits, watcher);
    } catch (const std::exception& failure) {
        // Only allocation can throw here; the thread must still end in order.
        diagnostics::write_line(log_texts::thread_error(failure.what()));
    }
    {
        // The next writer of the database goes on from here, with this one's connection closed.
        const WriterTurn done = std::move(turn);
    }
    channel->report_ended();
}

}  // namespace

std::expected<OrderLogger, std::string> OrderLogger::start(std::filesystem::path database_path,
                                                           OrderLogTimings timings,
                                                           OrderLogLimits limits,
                                                           OrderLogWatcher watcher) {
    auto channel = std::make_shared<Channel>(limits.backlog.rows);
    // Joined here, on the starting thread, so that the writers take their turns in the order
    // their sessions started them.
    WriterTurn turn = WriterTurn::join(database_path, [told = std::weak_ptr<LogChannel>(channel)] {
        if (auto writer_side = told.lock()) {
            writer_side->give_turn();
        }
    });
    try {
        // Nobody joins the writer: it ends by itself once its channel closes.
        std::thread([path = std::move(database_path),
                     writer_side = std::shared_ptr<LogChannel>(channel), turn = std::move(turn),
                     timings, limits, watcher = std::move(watcher)]() mutable {
            run_writer(path, writer_side, std::move(turn), timings, limits, watcher);
        }).detach();
    } catch (const std::system_error& failure) {
        return std::unexpected(
            log_texts::spawn_failure(IoError::from_errno(failure.code().value()).message));
    }
    return OrderLogger(std::move(channel));
}

OrderLogger::OrderLogger(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

OrderLogger::OrderLogger(OrderLogger&& other) noexcept
    : channel_(std::exchange(other.channel_, nullptr)) {}

OrderLogger& OrderLogger::operator=(OrderLogger&& other) noexcept {
    if (this != &other) {
        close();
        channel_ = std::exchange(other.channel_, nullptr);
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
    channel_->send(LogEvent::Orders{std::string(account_id), {orders.begin(), orders.end()}});
}

void OrderLogger::shutdown() const {
    if (channel_) {
        channel_->shut_down();
    }
}

bool OrderLogger::shutdown_and_wait(std::chrono::milliseconds stall) const {
    if (!channel_) {
        return false;
    }
    shutdown();
    if (channel_->wait_for_end(stall)) {
        return !channel_->spill_asked();  // a wait that gave up before did not see it all written
    }
    // The writer keeps what it holds in the backlog file. It waits on a lock no longer than its
    // busy time-out, which is shorter than `stall`, so it answers within the same bound unless
    // the disk itself hangs.
    channel_->ask_to_spill();
    if (!channel_->wait_for_end(stall)) {
        diagnostics::write_line(log_texts::not_written_at_close(channel_->rows_waiting()));
    }
    return false;
}

bool OrderLogger::ended() const {
    return !channel_ || channel_->writer_ended();
}

std::size_t OrderLogger::rows_waiting() const {
    return channel_ ? channel_->rows_waiting() : 0;
}

std::size_t OrderLogger::rows_written() const {
    return channel_ ? channel_->rows_written() : 0;
}

std::filesystem::path orders_db_path_beside(const std::filesystem::path& config_file) {
    return std::filesystem::path(config_file).replace_filename("orders.db");
}

}  // namespace velmora::gui
