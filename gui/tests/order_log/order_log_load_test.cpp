// The order log under a day's worst burst: 100 order lists a second of 50 orders each for ten
// seconds, then the window closes. The close lets the log write all it still holds, so every row
// is in the database when the process would end; on a disk whose every sync comes a second late,
// what the close could not wait for is kept for the next start, and the queue stays bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "gui_state.hpp"
#include "order_log/order_logger.hpp"
#include "session/session_end.hpp"
#include "support/session_harness.hpp"
#include "support/slow_sync_vfs.hpp"
#include "support/sqlite_rows.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui {
namespace {

using namespace std::chrono_literals;

constexpr int kListsPerSecond = 100;
constexpr int kOrdersPerList = 50;
constexpr int kSeconds = 10;

// List `list` of the burst: orders no list before has shown, so each one is a row of its own.
std::vector<Order> burst_list(int list) {
    std::vector<Order> orders(kOrdersPerList);
    for (int i = 0; i < kOrdersPerList; ++i) {
        Order& order = orders[static_cast<std::size_t>(i)];
        order.order_id = std::to_string(list) + "-" + std::to_string(i);
        order.version = 1;
        order.instrument = "AAPL";
        order.side = "BUY";
        order.order_type = "LIMIT";
        order.status = "WORKING";
        order.quantity = 100.0;
        order.limit_price = 187.25 + i;
    }
    return orders;
}

constexpr int kLists = kListsPerSecond * kSeconds;

// Sends the burst to the order log of `gui`; answers the most rows that waited at any one time.
std::size_t send_burst(GuiState& gui) {
    // Paced like the broker's pushes; the pace only makes the load, nothing waits on it.
    const auto start = std::chrono::steady_clock::now();
    std::size_t most_waiting = 0;
    for (int list = 0; list < kLists; ++list) {
        std::this_thread::sleep_until(start + list * (1000ms / kListsPerSecond));
        const std::vector<Order> orders = burst_list(list);
        gui.order_logger.with([&](const std::optional<OrderLogger>& logger) {
            logger->log_orders("D1", orders);
            most_waiting = std::max(most_waiting, logger->rows_waiting());
        });
    }
    return most_waiting;
}

// Not a timing: how long a writer may show no progress before the test takes it for broken. A
// sanitizer build beside a load of three busy processes per core took over 120 s to write the
// 50,000 rows kept by the close.
constexpr auto kBrokenWriterBound = 300s;

std::int64_t rows_in(const std::filesystem::path& db_path) {
    return std::get<std::int64_t>(test::query(db_path, "SELECT count(*) FROM orders").at(0).at(0));
}

TEST(OrderLogLoad, ABurstOfListsThenAWindowCloseWritesEveryRow) {
    const testing::TempDir dir;
    const std::filesystem::path db_path = dir.path() / "orders.db";
    GuiState gui(std::nullopt);
    gui.order_logger.set(OrderLogger::start(db_path).value());
    (void)send_burst(gui);
    // The close's own bound is on a writer that writes nothing; this one only keeps a broken
    // writer from hanging the test.
    session::drain_order_log(gui, kBrokenWriterBound);

    EXPECT_EQ(rows_in(db_path), kLists * kOrdersPerList);
    EXPECT_TRUE(test::wait_for_order_logs_to_end());
}

TEST(OrderLogLoad, OnADiskWhoseSyncsComeASecondLateTheQueueIsBoundedAndTheCloseLosesNothing) {
    const testing::TempDir dir;
    const std::filesystem::path db_path = dir.path() / "orders.db";
    const std::filesystem::path backlog_file = db_path.string() + "-backlog";
    const OrderLogLimits limits;
    {
        const test::SlowSyncVfs slow_disk(1s);
        GuiState gui(std::nullopt);
        gui.order_logger.set(OrderLogger::start(db_path, {}, limits).value());
        EXPECT_LE(send_burst(gui), limits.backlog.rows + limits.rows_per_transaction);
        // The close as the window makes it, with its own bound.
        session::drain_order_log(gui);
        const std::optional<std::string> kept = testing::read_file(backlog_file);
        const auto kept_rows = kept ? std::ranges::count(*kept, '\n') : 0;
        EXPECT_EQ(rows_in(db_path) + kept_rows, kLists * kOrdersPerList);
        ASSERT_TRUE(test::wait_for_order_logs_to_end());
        EXPECT_GT(test::SlowSyncVfs::syncs(), 0u);
    }
    // The next start writes what the close kept.
    OrderLogger next = OrderLogger::start(db_path).value();
    ASSERT_TRUE(next.shutdown_and_wait(kBrokenWriterBound));
    EXPECT_EQ(test::query(db_path, "SELECT count(*), count(DISTINCT order_id) FROM orders"),
              (std::vector<test::Row>{
                  {std::int64_t{kLists * kOrdersPerList}, std::int64_t{kLists * kOrdersPerList}}}));
    EXPECT_FALSE(std::filesystem::exists(backlog_file));
}

}  // namespace
}  // namespace velmora::gui
