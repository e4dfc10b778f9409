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

namespace velmora::gui {

struct OrderLogger::Channel : LogChannel {};

namespace {

constexpr const char* kThreadName = "order-logger";

void run_writer(const std::filesystem::path& path, const std::shared_ptr<LogChannel>& channel,
                const OrderLogTimings& timings, const OrderLogLimits& limits) noexcept {
    pthread_setname_np(pthread_self(), kThreadName);
    try {
        serve_order_log(path, *channel, timings, limits);
    } catch (const std::exception& failure) {
        // Only allocation can throw here; the thread must still end in order.
        diagnostics::write_line(log_texts::thread_error(failure.what()));
    }
    channel->close_receiver();
    channel->report_ended();
}

}  // namespace

std::expected<OrderLogger, std::string> OrderLogger::start(std::filesystem::path database_path,
                                                           OrderLogTimings timings,
                                                           OrderLogLimits limits) {
    auto channel = std::make_shared<Channel>();
    try {
        // Nobody joins the writer: it ends by itself once its channel closes.
        std::thread([path = std::move(database_path),
                     writer_side = std::shared_ptr<LogChannel>(channel), timings, limits] {
            run_writer(path, writer_side, timings, limits);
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
    channel_->send(
        LogEvent{LogEvent::Orders{std::string(account_id), {orders.begin(), orders.end()}}});
}

void OrderLogger::shutdown() const {
    if (channel_) {
        channel_->send(LogEvent{LogEvent::Shutdown{}});
    }
}

bool OrderLogger::shutdown_and_wait(std::chrono::milliseconds stall) const {
    if (!channel_) {
        return false;
    }
    shutdown();
    const std::optional<std::size_t> not_written = channel_->wait_for_end(stall);
    if (not_written) {
        diagnostics::write_line(log_texts::not_written_at_close(*not_written));
    }
    return !not_written;
}

std::filesystem::path orders_db_path_beside(const std::filesystem::path& config_file) {
    return std::filesystem::path(config_file).replace_filename("orders.db");
}

}  // namespace velmora::gui
