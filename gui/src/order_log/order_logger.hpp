// The order log: a writer thread named "order-logger" keeps every order list it is given in the
// SQLite file "orders.db". Producers on any thread call log_orders and never wait for the disk;
// the one holder of the logger (move-only) decides when it stops.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "types/order.hpp"

namespace velmora::gui {

// A message to the writer thread.
struct LogEvent {
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;
    };
    struct Shutdown {};

    std::variant<Orders, Shutdown> message;
};

// A moved-from logger sends nothing and has nothing to wait for.
class OrderLogger {
  public:
    // How long the window-close path lets the writer finish what is queued.
    static constexpr std::chrono::milliseconds kDefaultDrainBound{2000};

    // Starts the writer thread for the database at `database_path` and answers before the
    // database is opened: setup failures go to standard error only. Fails only when the thread
    // cannot be started ("Failed to spawn order-logger thread: …").
    static std::expected<OrderLogger, std::string> start(std::filesystem::path database_path);

    OrderLogger(OrderLogger&& other) noexcept;
    // Closes the channel of the logger it replaces, like dropping it.
    OrderLogger& operator=(OrderLogger&& other) noexcept;
    // Closes the channel: the writer still writes every list queued before, then ends.
    ~OrderLogger();

    // Queues copies of `account_id` and `orders` for writing. An empty list is not sent; a writer
    // that has ended drops the list without a word. Never blocks on disk work.
    void log_orders(std::string_view account_id, std::span<const Order> orders) const;

    // Queues the shutdown behind every list already queued; ignored once the writer has ended.
    void shutdown() const;

    // shutdown(), then waits at most `bound` for the writer to end; true when it has ended, with
    // every row it wrote committed.
    bool shutdown_and_wait(std::chrono::milliseconds bound = kDefaultDrainBound) const;

  private:
    struct Channel;

    OrderLogger(std::shared_ptr<Channel> channel, std::shared_future<void> writer_ended);
    void close();

    // The writer thread's body; it ends by setting `ended`, after its connection has closed.
    static void run_writer(std::filesystem::path path, std::shared_ptr<Channel> channel,
                           std::promise<void> ended) noexcept;
    static void serve(const std::filesystem::path& path, Channel& channel);

    std::shared_ptr<Channel> channel_;
    std::shared_future<void> writer_ended_;
};

// The order log's file beside the configuration file: `config_file` with its name replaced by
// "orders.db".
std::filesystem::path orders_db_path_beside(const std::filesystem::path& config_file);

}  // namespace velmora::gui
