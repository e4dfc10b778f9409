// The order log: a writer thread named "order-logger" keeps every order list it is given in the
// SQLite file "orders.db". Producers on any thread call log_orders and never wait for the disk;
// the one holder of the logger (move-only) decides when it stops.
//
// The writer writes the lists waiting for it in one transaction, never half a list, and leaves
// out orders unchanged since their last row. When the database cannot be opened or written
// (another process holds its lock, the disk is full, the folder is not writable) the lists stay
// queued and are retried with a growing pause, with one line when the trouble starts and one when
// it ends. The queue is bounded (see log_channel.hpp). What the window's close cannot wait for is
// kept in a backlog file and written at the next start (see backlog_file.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "order_log/order_backlog.hpp"
#include "types/order.hpp"

namespace velmora::gui {

// The messages to the writer thread: order lists. The shutdown is a mark on the channel (see
// LogChannel::shut_down), so that lists sent after it are refused as they come.
struct LogEvent {
    struct Orders {
        std::string account_id;
        std::vector<Order> orders;
    };
};

// The order log's waits; tests shorten them.
struct OrderLogTimings {
    // How long a write waits for another connection's lock before it counts as failed; two
    // connections meet on the file while a new session's logger replaces the old one. Shorter
    // than the close's wait for a writer that writes nothing, so that a lock held across the
    // close shows as a failed write before the close gives up.
    std::chrono::milliseconds busy_timeout{1000};
    // The pause after a failed write; it doubles with each failure in a row, up to the longest.
    std::chrono::milliseconds first_retry{100};
    std::chrono::milliseconds longest_retry{5000};
};

// The order log's sizes.
struct OrderLogLimits {
    BacklogLimits backlog;
    // Rows written in one transaction at most; whole lists only, so one longer list goes alone.
    // A transaction takes what is queued up to this, and a commit costs a slow disk about the
    // same whatever its size, so a writer that lags behind catches up with larger ones. The
    // rows waiting are at most the queue's bound and one transaction.
    std::size_t rows_per_transaction = 50'000;
};

// Told on the writer thread, with the window's status text, when the database cannot be opened,
// and with none when it opens after that. Must not throw.
using OrderLogWatcher = std::function<void(const std::optional<std::string>& status)>;

// A moved-from logger sends nothing and has nothing to wait for.
class OrderLogger {
  public:
    // How long the window-close path waits for the writer while it writes nothing: as long as
    // rows are being written, or a commit is under way, the wait goes on, so a backlog of any
    // size is written whole on a slow disk.
    static constexpr std::chrono::milliseconds kDefaultDrainBound{2000};

    // Starts the writer thread for the database at `database_path` and answers before the
    // database is opened: failures to open go to standard error and `watcher`, and opening is
    // retried. Fails only when the thread cannot be started ("Failed to spawn order-logger
    // thread: …").
    static std::expected<OrderLogger, std::string> start(std::filesystem::path database_path,
                                                         OrderLogTimings timings = {},
                                                         OrderLogLimits limits = {},
                                                         OrderLogWatcher watcher = {});

    OrderLogger(OrderLogger&& other) noexcept;
    // Closes the channel of the logger it replaces, like dropping it.
    OrderLogger& operator=(OrderLogger&& other) noexcept;
    // Closes the channel: the writer still writes every list queued before, then ends.
    ~OrderLogger();

    // Queues copies of `account_id` and `orders` for writing. An empty list is not sent; a writer
    // that has ended or was shut down drops the list without a word. Never blocks on disk work.
    void log_orders(std::string_view account_id, std::span<const Order> orders) const;

    // The writer ends once it has written every list queued before; later lists are dropped.
    void shutdown() const;

    // shutdown(), then waits for the writer to end for as long as it makes progress, and at most
    // `stall` while it makes none; true when it has ended with every row written and committed.
    // When it gives up, the writer keeps the rows not written in the backlog file beside the
    // database, for the next start, and one line says how many (or that they are lost, when the
    // file cannot be written either).
    bool shutdown_and_wait(std::chrono::milliseconds stall = kDefaultDrainBound) const;

    // True once the writer has ended (a moved-from logger: true).
    bool ended() const;
    // Rows queued or held by the writer and not yet written; rows written so far.
    std::size_t rows_waiting() const;
    std::size_t rows_written() const;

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
