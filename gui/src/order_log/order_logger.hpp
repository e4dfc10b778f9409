// The order log: a writer thread named "order-logger" keeps every order list it is given in the
// SQLite file "orders.db". Producers on any thread call log_orders and never wait for the disk;
// the one holder of the logger (move-only) decides when it stops.
//
// The writer writes all the lists waiting for it in one transaction, never half a list, and
// leaves out orders unchanged since their last row. When the database cannot be written (another
// process holds its lock, the disk is full) the lists stay queued and are retried with a growing
// pause, with one line when the trouble starts and one when it ends. The queue is bounded on the
// writer's side: past the bound it keeps only each order's latest row (see order_backlog.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "order_log/order_backlog.hpp"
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

// The order log's waits; tests shorten them.
struct OrderLogTimings {
    // How long a write waits for another connection's lock before it counts as failed; two
    // connections meet on the file while a new session's logger replaces the old one.
    std::chrono::milliseconds busy_timeout{5000};
    // The pause after a failed write; it doubles with each failure in a row, up to the longest.
    std::chrono::milliseconds first_retry{100};
    std::chrono::milliseconds longest_retry{5000};
};

// The order log's sizes.
struct OrderLogLimits {
    BacklogLimits backlog;
    // Rows written in one transaction at most; whole lists only, so one longer list goes alone.
    std::size_t rows_per_transaction = 5'000;
};

// A moved-from logger sends nothing and has nothing to wait for.
class OrderLogger {
  public:
    // How long the window-close path waits for the writer while it writes nothing: as long as
    // rows are being written the wait goes on, so a backlog of any size is written whole.
    static constexpr std::chrono::milliseconds kDefaultDrainBound{2000};

    // Starts the writer thread for the database at `database_path` and answers before the
    // database is opened: setup failures go to standard error only. Fails only when the thread
    // cannot be started ("Failed to spawn order-logger thread: …").
    static std::expected<OrderLogger, std::string> start(std::filesystem::path database_path,
                                                         OrderLogTimings timings = {},
                                                         OrderLogLimits limits = {});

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

    // shutdown(), then waits for the writer to end for as long as it keeps writing rows, and at
    // most `stall` while it writes none; true when it has ended, with every row written and
    // committed. When it gives up, one line says how many rows were not written.
    bool shutdown_and_wait(std::chrono::milliseconds stall = kDefaultDrainBound) const;

  private:
    struct Channel;

    explicit OrderLogger(std::shared_ptr<Channel> channel);
    void close();

    std::shared_ptr<Channel> channel_;
};

// The order log's file beside the configuration file: `config_file` with its name replaced by
// "orders.db".
std::filesystem::path orders_db_path_beside(const std::filesystem::path& config_file);

}  // namespace velmora::gui
