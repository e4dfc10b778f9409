#include "order_log/order_logger.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "support/eventually.hpp"
#include "support/sqlite_rows.hpp"
#include "support/stderr_capture.hpp"
#include "support/temp_home.hpp"

namespace velmora::gui {
namespace {

using test::Cell;
using test::Row;
using namespace std::chrono_literals;

constexpr auto kGenerous = 10s;  // against hangs only; a healthy writer takes milliseconds
const std::string kShuttingDown = "[order-logger] shutting down";
const std::string kWriteFailed = R"(\[order-logger\] write failed, \d+ rows kept queued .*)";
const std::string kWritingAgain = R"(\[order-logger\] writing again after \d+ failed attempts.*)";
// Retries come quickly, so a test sees several in a short outage.
constexpr OrderLogTimings kQuickRetries{
    .busy_timeout = 20ms, .first_retry = 5ms, .longest_retry = 20ms};

Cell I(std::int64_t value) {
    return value;
}
Cell R(double value) {
    return value;
}
Cell S(std::string text) {
    return text;
}
const Cell kNull = std::monostate{};

Order order_with(std::optional<std::string> id, std::optional<std::int64_t> version) {
    Order order;
    order.order_id = std::move(id);
    order.version = version;
    return order;
}

std::vector<Order> fills(const std::string& prefix, int count) {
    std::vector<Order> orders;
    for (int i = 0; i < count; ++i) {
        orders.push_back(order_with(prefix + std::to_string(i), 1));
        orders.back().status = "FILLED";
    }
    return orders;
}

class OrderLogTest : public ::testing::Test {
  protected:
    // A configuration folder that does not exist yet: the writer creates it.
    OrderLogTest() : db_path_(dir_.path() / "config" / "velmora" / "orders.db") {}

    OrderLogger start_logger(OrderLogTimings timings = {}, OrderLogLimits limits = {}) const {
        return std::move(OrderLogger::start(db_path_, timings, limits).value());
    }

    // The logger after its database is set up, so a second connection can meet the table.
    OrderLogger start_and_await_table(OrderLogTimings timings = {},
                                      OrderLogLimits limits = {}) const {
        OrderLogger logger = start_logger(timings, limits);
        EXPECT_TRUE(stderr_.wait_for_line(started_line()));
        return logger;
    }

    std::string started_line() const { return "[order-logger] started, db=" + db_path_.string(); }
    std::vector<Row> rows(const std::string& sql) const { return test::query(db_path_, sql); }
    std::size_t lines_matching(const std::string& pattern) const {
        const std::regex matching(pattern);
        const auto written = stderr_.lines();
        return static_cast<std::size_t>(std::ranges::count_if(
            written, [&](const std::string& line) { return std::regex_match(line, matching); }));
    }
    std::int64_t row_count() const {
        return std::get<std::int64_t>(rows("SELECT count(*) FROM orders").at(0).at(0));
    }

    testing::TempDir dir_;
    std::filesystem::path db_path_;
    test_support::StderrCapture stderr_;
};

TEST_F(OrderLogTest, CreatesTheFolderAndTheOrdersTableWithItsUniqueKeyInWalMode) {
    OrderLogger logger = start_and_await_table();
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    EXPECT_EQ(stderr_.lines(), (std::vector<std::string>{started_line(), kShuttingDown}));
    const std::vector<Row> columns = {
        {I(0), S("id"), S("INTEGER"), I(0), kNull, I(1)},
        {I(1), S("logged_at"), S("TEXT"), I(1), S("datetime('now')"), I(0)},
        {I(2), S("account_id"), S("TEXT"), I(0), kNull, I(0)},
        {I(3), S("order_id"), S("TEXT"), I(0), kNull, I(0)},
        {I(4), S("order_chain_id"), S("TEXT"), I(0), kNull, I(0)},
        {I(5), S("version"), S("INTEGER"), I(0), kNull, I(0)},
        {I(6), S("instrument"), S("TEXT"), I(0), kNull, I(0)},
        {I(7), S("side"), S("TEXT"), I(0), kNull, I(0)},
        {I(8), S("order_type"), S("TEXT"), I(0), kNull, I(0)},
        {I(9), S("status"), S("TEXT"), I(0), kNull, I(0)},
        {I(10), S("final_status"), S("INTEGER"), I(0), kNull, I(0)},
        {I(11), S("quantity"), S("REAL"), I(0), kNull, I(0)},
        {I(12), S("limit_price"), S("REAL"), I(0), kNull, I(0)},
        {I(13), S("average_price"), S("REAL"), I(0), kNull, I(0)},
        {I(14), S("filled_quantity"), S("REAL"), I(0), kNull, I(0)},
        {I(15), S("tif"), S("TEXT"), I(0), kNull, I(0)},
        {I(16), S("issue_time"), S("TEXT"), I(0), kNull, I(0)},
        {I(17), S("transaction_time"), S("TEXT"), I(0), kNull, I(0)},
        {I(18), S("raw_json"), S("TEXT"), I(0), kNull, I(0)},
    };
    EXPECT_EQ(rows("SELECT cid, name, type, \"notnull\", dflt_value, pk "
                   "FROM pragma_table_info('orders') ORDER BY cid"),
              columns);
    // The one unique key, from the table's UNIQUE constraint, over exactly these two columns.
    EXPECT_EQ(rows("SELECT info.name FROM pragma_index_list('orders') AS list, "
                   "pragma_index_info(list.name) AS info "
                   "WHERE list.\"unique\" = 1 ORDER BY list.name, info.seqno"),
              (std::vector<Row>{{S("order_id")}, {S("version")}}));
    EXPECT_EQ(rows("SELECT origin FROM pragma_index_list('orders')"), (std::vector<Row>{{S("u")}}));
    // AUTOINCREMENT keeps its counter here, so ids are never reused.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence'").size(), 1u);
    EXPECT_EQ(rows("PRAGMA journal_mode"), (std::vector<Row>{{S("wal")}}));
}

TEST_F(OrderLogTest, WriterThreadIsNamedOrderLogger) {
    OrderLogger logger = start_and_await_table();
    const auto thread_names = [] {
        std::vector<std::string> names;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        return names;
    }();
    EXPECT_NE(std::find(thread_names.begin(), thread_names.end(), "order-logger"),
              thread_names.end());
    EXPECT_TRUE(logger.shutdown_and_wait(kGenerous));
}

TEST_F(OrderLogTest, DatabaseFilesAreReadableByTheOwnerOnly) {
    OrderLogger logger = start_and_await_table();
    logger.log_orders("D1", std::vector{order_with("1", 1)});
    ASSERT_TRUE(test::eventually([&] { return row_count() == 1; }));

    // While the writer runs, SQLite keeps its WAL files beside the database.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat info {};
        const std::string file = db_path_.string() + suffix;
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    EXPECT_TRUE(logger.shutdown_and_wait(kGenerous));
}

TEST_F(OrderLogTest, FilesAnEarlierRunLeftReadableByOthersAreMadePrivate) {
    // An earlier run's database, and the -wal and -shm files a run that ended abruptly leaves.
    std::filesystem::create_directories(db_path_.parent_path());
    std::ofstream(db_path_).flush();  // an empty file is an empty database
    test::execute(db_path_, "PRAGMA journal_mode=WAL; CREATE TABLE kept (x INTEGER);");
    struct Case {
        const char* suffix;
        ::mode_t mode;
    };
    const Case left[] = {{"", 0644}, {"-wal", 0644}, {"-shm", 0666}};
    for (const Case& c : left) {
        const std::string file = db_path_.string() + c.suffix;
        std::ofstream(file, std::ios::app).flush();
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0) << file;
    }

    OrderLogger logger = start_and_await_table();
    for (const Case& c : left) {
        struct stat info {};
        const std::string file = db_path_.string() + c.suffix;
        ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << file;
    }
    logger.log_orders("D1", std::vector{order_with("1", 1)});
    ASSERT_TRUE(test::eventually([&] { return row_count() == 1; }));
    EXPECT_EQ(rows("SELECT count(*) FROM kept"), (std::vector<Row>{{I(0)}}));
    EXPECT_TRUE(logger.shutdown_and_wait(kGenerous));
}

TEST_F(OrderLogTest, EachColumnTakesItsFieldAndRawJsonTheWholeOrder) {
    Order full;
    full.account = "on-the-order";  // the message's account id is what the row keeps
    full.order_id = "1001";
    full.order_code = "OC-1";
    full.version = 3;
    full.order_chain_id = "chain-9";
    full.instrument = "AAPL";
    full.side = "BUY";
    full.order_type = "LIMIT";
    full.status = "WORKING";
    full.final_status = false;
    full.quantity = 100.0;
    full.limit_price = 187.25;
    full.average_price = 187.125;
    full.filled_quantity = 40.0;
    full.remaining_quantity = 60.0;
    full.tif = "DAY";
    full.time_in_force = "GTC";  // no column of its own: only inside raw_json
    full.issue_time = "2024-05-01T13:30:00.000Z";
    full.transaction_time = "2024-05-01T13:30:01.500Z";
    const Order bare;

    struct Case {
        std::string account_id;
        Order order;
        Row expected;
    };
    const Case cases[] = {
        {"D1234",
         full,
         {S("D1234"), S("1001"), S("chain-9"), I(3), S("AAPL"), S("BUY"), S("LIMIT"), S("WORKING"),
          I(0), R(100.0), R(187.25), R(187.125), R(40.0), S("DAY"), S("2024-05-01T13:30:00.000Z"),
          S("2024-05-01T13:30:01.500Z"), S(json::to_json_text(full))}},
        // No current account: the empty text, never NULL.
        {"",
         bare,
         {S(""), kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull, kNull,
          kNull, kNull, kNull, S(json::to_json_text(bare))}},
    };

    OrderLogger logger = start_logger();
    for (const Case& c : cases) {
        logger.log_orders(c.account_id, std::vector{c.order});
    }
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    std::vector<Row> expected;
    for (const Case& c : cases) {
        expected.push_back(c.expected);
    }
    EXPECT_EQ(rows("SELECT account_id, order_id, order_chain_id, version, instrument, side, "
                   "order_type, status, final_status, quantity, limit_price, average_price, "
                   "filled_quantity, tif, issue_time, transaction_time, raw_json "
                   "FROM orders ORDER BY id"),
              expected);
}

TEST_F(OrderLogTest, FinalStatusIsOneZeroOrNull) {
    std::vector<Order> orders = {order_with("yes", 1), order_with("no", 1),
                                 order_with("absent", 1)};
    orders[0].final_status = true;
    orders[1].final_status = false;

    OrderLogger logger = start_logger();
    logger.log_orders("D1", orders);
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    EXPECT_EQ(rows("SELECT order_id, final_status FROM orders ORDER BY id"),
              (std::vector<Row>{{S("yes"), I(1)}, {S("no"), I(0)}, {S("absent"), kNull}}));
}

TEST_F(OrderLogTest, SameOrderIdAndVersionReplacesTheRowWithANewIdAndTime) {
    Order working = order_with("A-1", 2);
    working.status = "WORKING";
    {
        OrderLogger first = start_logger();
        first.log_orders("D1", std::vector{working});
        ASSERT_TRUE(first.shutdown_and_wait(kGenerous));
    }
    // Back-dated, so that the replacement must carry a time of its own.
    test::execute(db_path_, "UPDATE orders SET logged_at = '2000-01-01 00:00:00'");
    const auto first_id = std::get<std::int64_t>(rows("SELECT id FROM orders").at(0).at(0));

    // A new logger on the existing file, as after a reconnect: the table is kept as it is.
    Order filled = working;
    filled.status = "FILLED";
    OrderLogger second = start_logger();
    second.log_orders("D1", std::vector{filled});
    ASSERT_TRUE(second.shutdown_and_wait(kGenerous));

    const std::vector<Row> stored = rows(
        "SELECT id, logged_at, status, "
        "logged_at BETWEEN datetime('now', '-1 minute') AND datetime('now') FROM orders");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_GT(std::get<std::int64_t>(stored[0][0]), first_id);
    const auto& logged_at = std::get<std::string>(stored[0][1]);
    EXPECT_TRUE(std::regex_match(logged_at, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << logged_at;
    EXPECT_EQ(stored[0][2], S("FILLED"));
    EXPECT_EQ(stored[0][3], I(1)) << "logged_at is the UTC time of the insert: " << logged_at;
}

TEST_F(OrderLogTest, OrdersWithoutIdOrVersionNeverConflictAndUnchangedOnesAreNotLoggedAgain) {
    const std::vector<Order> lists[] = {
        {order_with("no-version", std::nullopt)},
        {order_with("no-version", std::nullopt)},
        {order_with(std::nullopt, 7)},
        {order_with(std::nullopt, 7)},
        {order_with("both", 1)},
        {order_with("both", 1)},
    };
    OrderLogger logger = start_logger();
    for (const auto& list : lists) {
        logger.log_orders("D1", list);
    }
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    // An order without an id cannot be told from another, so each logging of one is a row.
    EXPECT_EQ(rows("SELECT order_id, version FROM orders ORDER BY id"),
              (std::vector<Row>{
                  {S("no-version"), kNull}, {kNull, I(7)}, {kNull, I(7)}, {S("both"), I(1)}}));
}

TEST_F(OrderLogTest, AnOrderIsLoggedAgainOnlyWhenAFieldOrItsAccountChanged) {
    Order working = order_with("A-1", std::nullopt);  // as orders come without versions
    working.status = "WORKING";
    working.quantity = 100.0;
    Order part_filled = working;
    part_filled.filled_quantity = 40.0;
    Order legless = working;
    legless.reject_reason = "only inside raw_json";

    struct Case {
        const char* name;
        std::string account_id;
        Order order;
        bool logged;
    };
    const Case cases[] = {
        {"first sight", "D1", working, true},
        {"seen again unchanged", "D1", working, false},
        {"a column changed", "D1", part_filled, true},
        {"unchanged since that row", "D1", part_filled, false},
        {"only a field without a column changed", "D1", legless, true},
        {"another account", "D2", legless, true},
        {"back to an earlier state", "D2", working, true},
    };
    OrderLogger logger = start_logger();
    std::vector<Row> expected;
    for (const Case& c : cases) {
        // Each time within a list of other orders, as a refresh or a push hands it over.
        logger.log_orders(c.account_id, std::vector{order_with("other", 1), c.order});
        if (c.logged) {
            expected.push_back({S(c.name), S(c.account_id), S(json::to_json_text(c.order))});
        }
    }
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    std::vector<Row> logged =
        rows("SELECT account_id, raw_json FROM orders WHERE order_id = 'A-1' ORDER BY id");
    for (std::size_t i = 0; i < logged.size() && i < expected.size(); ++i) {
        logged[i].insert(logged[i].begin(), expected[i][0]);  // the case's name, for the report
    }
    EXPECT_EQ(logged, expected);
    EXPECT_EQ(rows("SELECT count(*) FROM orders WHERE order_id = 'other'"),
              (std::vector<Row>{{I(1)}}));
}

TEST_F(OrderLogTest, OneFailedInsertCostsOnlyItsOwnRow) {
    OrderLogger logger = start_and_await_table();
    test::execute(db_path_,
                  "CREATE TRIGGER refuse_bad BEFORE INSERT ON orders WHEN NEW.order_id = 'bad' "
                  "BEGIN SELECT RAISE(ABORT, 'order refused by the test'); END");

    logger.log_orders("D1",
                      std::vector{order_with("1", 1), order_with("2", 1), order_with("bad", 1),
                                  order_with("4", 1), order_with("5", 1)});
    logger.log_orders("D1", std::vector{order_with("6", 1)});
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    EXPECT_EQ(rows("SELECT order_id FROM orders ORDER BY id"),
              (std::vector<Row>{{S("1")}, {S("2")}, {S("4")}, {S("5")}, {S("6")}}));
    EXPECT_EQ(stderr_.lines(),
              (std::vector<std::string>{started_line(),
                                        "[order-logger] insert error: order refused by the test",
                                        kShuttingDown}));
}

TEST_F(OrderLogTest, ADatabaseLockedByAnotherConnectionLosesNothingAndOneLineTellsOfIt) {
    OrderLogger logger = start_and_await_table(kQuickRetries);
    std::optional<test::WriteLockHolder> other_writer(std::in_place, db_path_);
    logger.log_orders("D1", fills("first-", 2));
    ASSERT_TRUE(test::eventually([&] { return lines_matching(kWriteFailed) > 0; }))
        << stderr_.text();
    constexpr int kListsWhileLocked = 20;
    for (int list = 0; list < kListsWhileLocked; ++list) {
        logger.log_orders("D1", fills("locked-" + std::to_string(list) + "-", 2));
    }
    other_writer.reset();
    ASSERT_TRUE(test::eventually([&] { return lines_matching(kWritingAgain) > 0; }))
        << stderr_.text();
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    EXPECT_EQ(row_count(), 2 * (kListsWhileLocked + 1));
    const std::vector<std::string> written = stderr_.lines();
    ASSERT_EQ(written.size(), 4u) << stderr_.text();
    EXPECT_EQ(written[0], started_line());
    EXPECT_TRUE(std::regex_match(written[1], std::regex(kWriteFailed + "database is locked")))
        << written[1];
    EXPECT_TRUE(std::regex_match(written[2], std::regex(kWritingAgain))) << written[2];
    EXPECT_EQ(written[3], kShuttingDown);
}

TEST_F(OrderLogTest, AFullQueueKeepsEachOrdersLatestRowAndSaysWhatItLetGo) {
    constexpr std::size_t kBound = 10;
    OrderLogger logger = start_and_await_table(
        kQuickRetries, OrderLogLimits{.backlog = {.rows = kBound, .remembered_orders = 1000}});
    std::optional<test::WriteLockHolder> other_writer(std::in_place, db_path_);
    // One working order filling step by step, beside one new order in each list.
    constexpr int kLists = 30;
    for (int list = 1; list <= kLists; ++list) {
        Order filling = order_with("filling", std::nullopt);
        filling.filled_quantity = list;
        logger.log_orders("D1", std::vector{filling, order_with("new-" + std::to_string(list), 1)});
    }
    ASSERT_TRUE(test::eventually([&] {
        return lines_matching(
                   R"(\[order-logger\] queue reached 10 rows while writing lagged: .*)") > 0;
    })) << stderr_.text();
    other_writer.reset();
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    // Whatever was let go, the order's last state is its last row.
    EXPECT_EQ(rows("SELECT filled_quantity FROM orders WHERE order_id = 'filling' "
                   "ORDER BY id DESC LIMIT 1"),
              (std::vector<Row>{{R(kLists)}}));
    EXPECT_EQ(rows("SELECT order_id FROM orders WHERE order_id = 'new-30'"),
              (std::vector<Row>{{S("new-30")}}));
    EXPECT_LT(row_count(), 2 * kLists);
}

TEST_F(OrderLogTest, AtTheBoundNoOrdersNewestRowIsLetGoAndARowNotWrittenIsLoggedWhenSeenAgain) {
    constexpr int kOrders = 120;
    OrderLogger logger = start_and_await_table(
        kQuickRetries, OrderLogLimits{.backlog = {.rows = 100, .remembered_orders = 1000}});
    std::vector<Order> working = fills("order-", kOrders);
    for (Order& order : working) {
        order.status = "WORKING";
    }
    std::optional<test::WriteLockHolder> other_writer(std::in_place, db_path_);
    logger.log_orders("D1", working);
    ASSERT_TRUE(test::eventually([&] { return lines_matching(kWriteFailed) > 0; }))
        << stderr_.text();
    // The fills come while nothing can be written: with the working rows they are past the
    // bound, and every order's fill is its newest row.
    logger.log_orders("D1", fills("order-", kOrders));
    other_writer.reset();
    ASSERT_TRUE(test::eventually([&] { return lines_matching(kWritingAgain) > 0; }))
        << stderr_.text();
    // Seen again unchanged once each fill is written: nothing more to write.
    ASSERT_TRUE(test::eventually([&] {
        return rows("SELECT count(*) FROM orders WHERE status = 'FILLED'") ==
               std::vector<Row>{{I(kOrders)}};
    })) << stderr_.text();
    logger.log_orders("D1", fills("order-", kOrders));
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));

    EXPECT_EQ(rows("SELECT count(*), count(DISTINCT order_id) FROM orders WHERE status = 'FILLED'"),
              (std::vector<Row>{{I(kOrders), I(kOrders)}}));
    // Each order's last row is its fill.
    EXPECT_EQ(rows("SELECT count(*) FROM orders AS o WHERE status = 'FILLED' AND id = "
                   "(SELECT max(id) FROM orders WHERE order_id = o.order_id)"),
              (std::vector<Row>{{I(kOrders)}}));
}

TEST_F(OrderLogTest, ALockHeldAcrossTheCloseKeepsEveryRowForTheNextStartWithExactCounts) {
    // The writer's own defaults: its wait for the lock is shorter than the close's bound, so the
    // failed write is told before the close gives up.
    std::optional<OrderLogger> logger = start_and_await_table();
    logger->log_orders("D1", fills("before-", 5));
    ASSERT_TRUE(test::eventually([&] { return row_count() == 5; }));
    std::optional<test::WriteLockHolder> other_writer(std::in_place, db_path_);
    constexpr int kLists = 20;
    for (int list = 0; list < kLists; ++list) {
        logger->log_orders("D1", fills("locked-" + std::to_string(list) + "-", 5));
        logger->log_orders("D1", fills("before-", 5));  // unchanged: no row to keep
    }
    EXPECT_FALSE(logger->shutdown_and_wait());
    const std::filesystem::path backlog_file = db_path_.string() + "-backlog";
    const std::string kept_line = "[order-logger] " + std::to_string(5 * kLists) +
                                  " rows not written by the close kept in " +
                                  backlog_file.string() + ", written at the next start";
    const std::vector<std::string> at_close = stderr_.lines();
    ASSERT_EQ(at_close.size(), 4u) << stderr_.text();
    EXPECT_TRUE(std::regex_match(at_close[1], std::regex(kWriteFailed + "database is locked")))
        << at_close[1];
    EXPECT_EQ(at_close[2], kept_line);
    EXPECT_EQ(at_close[3], kShuttingDown);
    EXPECT_EQ(row_count(), 5);

    // The next start, with the lock gone: the kept rows first, then the new ones.
    logger.reset();
    other_writer.reset();
    OrderLogger next = start_logger();
    next.log_orders("D1", fills("after-", 1));
    ASSERT_TRUE(next.shutdown_and_wait(kGenerous));
    EXPECT_EQ(row_count(), 5 + 5 * kLists + 1);
    EXPECT_EQ(
        rows("SELECT order_id FROM orders ORDER BY id DESC LIMIT 2"),
        (std::vector<Row>{{S("after-0")}, {S("locked-" + std::to_string(kLists - 1) + "-4")}}));
    EXPECT_TRUE(stderr_.wait_for_line("[order-logger] " + std::to_string(5 * kLists) +
                                      " rows kept by an earlier close written from " +
                                      backlog_file.string()));
    EXPECT_FALSE(std::filesystem::exists(backlog_file));
}

TEST_F(OrderLogTest, ShutdownAndWaitGivesUpAtItsBoundAndTheWriterKeepsTheRowForTheNextStart) {
    OrderLogger logger = start_and_await_table();
    test::WriteLockHolder other_writer(db_path_);
    logger.log_orders("D1", std::vector{order_with("1", 1)});

    // The insert waits out the other writer's lock, so the writer cannot end in time.
    EXPECT_FALSE(logger.shutdown_and_wait(50ms));
    other_writer.release();
    EXPECT_FALSE(logger.shutdown_and_wait(kGenerous));
    EXPECT_TRUE(logger.ended());

    // Written after all once the lock went, or kept for the next start: either way, once.
    OrderLogger next = start_logger();
    ASSERT_TRUE(next.shutdown_and_wait(kGenerous));
    EXPECT_EQ(row_count(), 1);
}

TEST_F(OrderLogTest, ListsSentAfterTheShutdownAreDropped) {
    OrderLogger logger = start_logger();
    logger.log_orders("D1", std::vector{order_with("before", 1)});
    logger.shutdown();
    logger.log_orders("D1", std::vector{order_with("after", 1)});
    ASSERT_TRUE(logger.shutdown_and_wait(kGenerous));
    logger.log_orders("D1", std::vector{order_with("after-end", 1)});

    EXPECT_EQ(rows("SELECT order_id FROM orders"), (std::vector<Row>{{S("before")}}));
}

TEST_F(OrderLogTest, ASecondLoggerOnTheSameFileWritesOnceTheOldOneHasEnded) {
    std::optional<OrderLogger> old_logger = start_logger();
    old_logger->log_orders("D1", std::vector{order_with("old", 1)});
    OrderLogger new_logger = start_logger();
    // Replacing the logger drops the old one without a shutdown message.
    old_logger = std::move(new_logger);
    old_logger->log_orders("D1", std::vector{order_with("new", 1)});
    ASSERT_TRUE(old_logger->shutdown_and_wait(kGenerous));
    ASSERT_TRUE(test::eventually([&] {
        const auto written = stderr_.lines();
        return std::count(written.begin(), written.end(), kShuttingDown) == 2;
    })) << ::testing::PrintToString(stderr_.lines());

    EXPECT_EQ(rows("SELECT order_id FROM orders ORDER BY order_id"),
              (std::vector<Row>{{S("new")}, {S("old")}}));
    const auto written = stderr_.lines();
    EXPECT_EQ(std::count(written.begin(), written.end(), started_line()), 2);
}

enum class StopBy { ShutdownMessage, DroppingTheLogger };

class OrderLogStopTest : public OrderLogTest, public ::testing::WithParamInterface<StopBy> {};

TEST_P(OrderLogStopTest, EverythingQueuedBeforeTheStopIsWrittenInOrder) {
    constexpr int kLists = 100;
    std::optional<OrderLogger> logger = start_and_await_table();
    {
        // Another writer's lock holds the first insert back, so the stop is surely queued
        // behind lists the writer has not reached yet.
        test::WriteLockHolder other_writer(db_path_);
        for (int i = 0; i < kLists; ++i) {
            logger->log_orders("D1", std::vector{order_with(std::to_string(i), 1)});
            logger->log_orders("D1", std::vector<Order>{});  // not sent, not written
        }
        if (GetParam() == StopBy::ShutdownMessage) {
            logger->shutdown();
        } else {
            logger.reset();
        }
    }
    ASSERT_TRUE(stderr_.wait_for_line(kShuttingDown));

    std::vector<Row> expected;
    for (int i = 0; i < kLists; ++i) {
        expected.push_back({S(std::to_string(i))});
    }
    EXPECT_EQ(rows("SELECT order_id FROM orders ORDER BY id"), expected);
    EXPECT_EQ(stderr_.lines(), (std::vector<std::string>{started_line(), kShuttingDown}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, OrderLogStopTest,
                         ::testing::Values(StopBy::ShutdownMessage, StopBy::DroppingTheLogger),
                         [](const ::testing::TestParamInfo<StopBy>& param_info) {
                             return param_info.param == StopBy::ShutdownMessage
                                        ? "ShutdownMessage"
                                        : "DroppingTheLogger";
                         });

// What the writer tells the window, in order, from its own thread.
class StatusRecorder {
  public:
    OrderLogWatcher watcher() {
        return [this](const std::optional<std::string>& status) {
            const std::lock_guard lock(mutex_);
            statuses_.push_back(status);
        };
    }
    std::vector<std::optional<std::string>> statuses() const {
        const std::lock_guard lock(mutex_);
        return statuses_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::optional<std::string>> statuses_;
};

TEST_F(OrderLogTest, ADatabaseThatCannotBeOpenedIsShownKeepsTheListsAndIsOpenedOnceItCan) {
    struct Case {
        const char* name;
        // Puts the obstruction in the way and answers where it is.
        std::function<std::filesystem::path(const std::filesystem::path& db_path)> obstruct;
        std::function<std::string(const std::filesystem::path& db_path)> reason;
    };
    const auto fixed = [](std::string text) {
        return [text](const std::filesystem::path&) { return text; };
    };
    const Case cases[] = {
        {"a file where the folder should be",
         [](const std::filesystem::path& db_path) {
             std::ofstream(db_path.parent_path()) << "not a folder";
             return db_path.parent_path();
         },
         fixed("Failed to create DB directory: Not a directory (os error 20)")},
        {"a folder where the database should be",
         [](const std::filesystem::path& db_path) {
             std::filesystem::create_directories(db_path);
             return db_path;
         },
         [](const std::filesystem::path& db_path) {
             return "Failed to open orders DB: " + db_path.string() +
                    ": Is a directory (os error 21)";
         }},
        {"a file that is not a database",
         [](const std::filesystem::path& db_path) {
             std::filesystem::create_directories(db_path.parent_path());
             std::ofstream(db_path) << std::string(4096, 'x');
             return db_path;
         },
         fixed("Failed to set WAL mode: file is not a database")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testing::TempDir dir;
        const std::filesystem::path db_path = dir.path() / "velmora" / "orders.db";
        const std::filesystem::path obstruction = c.obstruct(db_path);
        const test_support::StderrCapture capture;
        StatusRecorder window;
        auto logger = OrderLogger::start(db_path, kQuickRetries, {}, window.watcher());
        ASSERT_TRUE(logger.has_value());
        const std::string reason = c.reason(db_path);
        const std::string cannot_open =
            "[order-logger] cannot open orders.db, lists kept queued and opening retried: " +
            reason;
        ASSERT_TRUE(capture.wait_for_line(cannot_open)) << capture.text();
        for (int i = 0; i < 3; ++i) {
            logger->log_orders("D1", std::vector{order_with("kept-" + std::to_string(i), 1)});
        }

        // The obstruction goes, as when the user frees the folder: the next try opens it.
        std::filesystem::remove_all(obstruction);
        ASSERT_TRUE(test::eventually([&] { return logger->rows_written() == 3; }))
            << capture.text();
        EXPECT_TRUE(logger->shutdown_and_wait(kGenerous));
        EXPECT_EQ(test::query(db_path, "SELECT order_id FROM orders ORDER BY id"),
                  (std::vector<Row>{{S("kept-0")}, {S("kept-1")}, {S("kept-2")}}));
        EXPECT_EQ(
            capture.lines(),
            (std::vector<std::string>{cannot_open, "[order-logger] started, db=" + db_path.string(),
                                      kShuttingDown}));
        EXPECT_EQ(window.statuses(),
                  (std::vector<std::optional<std::string>>{
                      "Order log: cannot open orders.db: " + reason, std::nullopt}));
    }
}

::mode_t mode_of(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(::lstat(file.c_str(), &info), 0) << file;
    return info.st_mode & 07777;
}

// What the writer leaves for the next start when a close meets a lock: the lists given, then
// the close, whose wait gives up and keeps the rows in the backlog file.
class BacklogTest : public OrderLogTest {
  protected:
    std::filesystem::path backlog_file() const { return db_path_.string() + "-backlog"; }
    std::filesystem::path unread_file() const { return db_path_.string() + "-backlog-unread"; }

    // A run whose close meets the lock that `lock` holds.
    void close_under_lock(const std::vector<std::vector<Order>>& lists) const {
        OrderLogger logger = start_logger(kQuickRetries);
        for (const std::vector<Order>& list : lists) {
            logger.log_orders("D1", list);
        }
        EXPECT_FALSE(logger.shutdown_and_wait(200ms));
        // A writer slower to answer than the wait still keeps the rows: the next start waits.
        EXPECT_TRUE(test::eventually([&] { return logger.ended(); }));
    }

    // A start with nothing held: it writes what the file kept and ends.
    void next_start() const {
        OrderLogger next = start_logger();
        ASSERT_TRUE(next.shutdown_and_wait(kGenerous));
    }

    std::vector<Row> order_ids() const { return rows("SELECT order_id FROM orders ORDER BY id"); }

    // The table exists before any lock is taken, as after every earlier run.
    void SetUp() override { ASSERT_TRUE(start_and_await_table().shutdown_and_wait(kGenerous)); }
};

std::vector<Row> ids(const std::string& prefix, int count) {
    std::vector<Row> expected;
    for (int i = 0; i < count; ++i) {
        expected.push_back({S(prefix + std::to_string(i))});
    }
    return expected;
}

std::size_t count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
    const std::regex matching(pattern);
    return static_cast<std::size_t>(std::ranges::count_if(
        lines, [&](const std::string& line) { return std::regex_match(line, matching); }));
}

// A close killed mid-append, a full disk or the file-size limit leave a last line cut short; a
// later close under a lock appends to the same file.
TEST_F(BacklogTest, ACutLastLineIsSetAsideAndEveryWholeRowIsWrittenAtTheNextStart) {
    struct Case {
        const char* name;
        bool later_close_appends;
        std::string reason;  // a pattern for why the line cannot be read at the next start
    };
    const Case cases[] = {
        {"cut, nothing after it", false, "cut short"},
        {"cut, and a later close appended", true, "(?!cut short).+"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::execute(db_path_, "DELETE FROM orders");
        std::filesystem::remove(unread_file());
        std::string fragment;
        {
            test::WriteLockHolder lock(db_path_);
            close_under_lock({fills("first-", 10)});
            const std::string whole = testing::read_file(backlog_file()).value();
            std::filesystem::resize_file(backlog_file(), whole.size() - 20);
            const std::string cut = testing::read_file(backlog_file()).value();
            fragment = cut.substr(cut.rfind('\n') + 1);
            if (c.later_close_appends) {
                close_under_lock({fills("second-", 5)});
            }
        }
        const test_support::StderrCapture at_next_start;
        next_start();

        std::vector<Row> expected = ids("first-", 9);
        if (c.later_close_appends) {
            std::ranges::copy(ids("second-", 5), std::back_inserter(expected));
        }
        EXPECT_EQ(order_ids(), expected);
        EXPECT_FALSE(std::filesystem::exists(backlog_file()));
        // The cut line is the user's to look at, whole and on a line of its own.
        EXPECT_EQ(testing::read_file(unread_file()), fragment + "\n");
        EXPECT_EQ(mode_of(unread_file()), 0600u);
        EXPECT_EQ(count_matching(at_next_start.lines(),
                                 R"(\[order-logger\] 1 of the lines kept by an earlier close )"
                                 R"(cannot be read \(line 10: )" +
                                     c.reason + R"(\) and are set aside in )" +
                                     unread_file().string() + "; the other rows are written"),
                  1u)
            << at_next_start.text();
    }
}

// A start that ends (is killed, loses power) after committing what the file kept and before
// removing it finds the file again: Interactive Brokers orders have no version, so nothing in the
// table's key stops their rows from being written twice.
TEST_F(BacklogTest, ABacklogFoundAgainAfterItsRowsWereWrittenWritesEachRowOnce) {
    const std::vector<Order> kept = {order_with("ib-1", std::nullopt),
                                     order_with("ib-2", std::nullopt), order_with("dx-1", 4)};
    std::optional<test::WriteLockHolder> lock(std::in_place, db_path_);
    close_under_lock({kept});
    lock.reset();
    const std::string file_before_the_start = testing::read_file(backlog_file()).value();
    next_start();
    ASSERT_EQ(order_ids(), (std::vector<Row>{{S("ib-1")}, {S("ib-2")}, {S("dx-1")}}));

    // The file as the start that died left it, and one more close under a lock after it.
    std::ofstream(backlog_file(), std::ios::binary) << file_before_the_start;
    lock.emplace(db_path_);
    close_under_lock({{order_with("ib-3", std::nullopt)}});
    lock.reset();
    next_start();

    EXPECT_EQ(order_ids(), (std::vector<Row>{{S("ib-1")}, {S("ib-2")}, {S("dx-1")}, {S("ib-3")}}));
    EXPECT_FALSE(std::filesystem::exists(backlog_file()));
}

// Someone who can write to the configuration folder plants links at the order log's names, to
// have the orders written where they can read them.
TEST_F(OrderLogTest, ALinkAtTheDatabaseIsRefusedAndNothingIsCreatedThroughIt) {
    std::filesystem::create_directories(db_path_.parent_path());
    const std::filesystem::path target = dir_.path() / "elsewhere.db";
    std::filesystem::create_symlink(target, db_path_);

    OrderLogger logger = start_logger();
    ASSERT_TRUE(stderr_.wait_for_line(
        "[order-logger] cannot open orders.db, lists kept queued and opening retried: Failed to "
        "open orders DB: " +
        db_path_.string() + " is a symbolic link, not followed"))
        << stderr_.text();
    logger.log_orders("D1", std::vector{order_with("1", 1)});
    EXPECT_FALSE(logger.shutdown_and_wait(50ms));
    ASSERT_TRUE(test::eventually([&] { return logger.ended(); }));

    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(target)));
    EXPECT_TRUE(std::filesystem::is_symlink(db_path_));
    // The row is kept beside it, in a file of its own.
    EXPECT_EQ(mode_of(db_path_.string() + "-backlog"), 0600u);
}

TEST_F(BacklogTest, ALinkAtTheBacklogIsNeitherReadNorAppendedThrough) {
    const std::filesystem::path target = dir_.path() / "planted";
    std::ofstream(target) << "the planter's own text\n";
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, backlog_file());
    const std::string refused = backlog_file().string() + " is a symbolic link, not followed";

    {
        test::WriteLockHolder lock(db_path_);
        close_under_lock({fills("kept-", 2)});
    }
    EXPECT_TRUE(stderr_.wait_for_line(
        "[order-logger] rows kept by an earlier close not read, the file is left as it is: " +
        refused));
    EXPECT_TRUE(stderr_.wait_for_line(
        "[order-logger] 2 rows not written by the close and not kept: " + refused));
    EXPECT_EQ(testing::read_file(target), "the planter's own text\n");
    EXPECT_EQ(mode_of(target), 0644u);
    EXPECT_TRUE(std::filesystem::is_symlink(backlog_file()));
}

TEST_F(BacklogTest, ABacklogAnEarlierRunLeftReadableByOthersIsMadePrivate) {
    test::WriteLockHolder lock(db_path_);
    close_under_lock({fills("first-", 1)});
    ASSERT_EQ(::chmod(backlog_file().c_str(), 0644), 0);
    close_under_lock({fills("second-", 1)});
    EXPECT_EQ(mode_of(backlog_file()), 0600u);
}

// A session's writer retired behind a lock keeps retrying its rows with a growing pause while
// the next session's writer starts on the same file: the older row must still go first.
TEST_F(OrderLogTest, ARetiredWritersRowsAreWrittenBeforeTheNextWritersNewerOnes) {
    (void)start_and_await_table().shutdown_and_wait(kGenerous);
    // The retired writer waits long between tries, the next one hardly at all: without turns,
    // the next one is first through once the lock goes.
    constexpr OrderLogTimings kSlowRetries{
        .busy_timeout = 20ms, .first_retry = 1000ms, .longest_retry = 1000ms};
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const std::string id = "X" + std::to_string(round);
        Order working = order_with(id, 1);
        working.status = "WORKING";
        Order filled = order_with(id, 2);
        filled.status = "FILLED";

        std::optional<test::WriteLockHolder> lock(std::in_place, db_path_);
        const std::size_t failures_before = lines_matching(kWriteFailed);
        OrderLogger retired = start_logger(kSlowRetries);
        retired.log_orders("D1", std::vector{working});
        ASSERT_TRUE(test::eventually([&] {
            return lines_matching(kWriteFailed) > failures_before;
        })) << stderr_.text();
        retired.shutdown();
        OrderLogger next = start_logger(kQuickRetries);
        next.log_orders("D1", std::vector{filled});
        ASSERT_TRUE(test::eventually([&] { return next.rows_waiting() == 1; }));
        lock.reset();

        ASSERT_TRUE(next.shutdown_and_wait(kGenerous));
        ASSERT_TRUE(test::eventually([&] { return retired.ended(); }));
        EXPECT_EQ(rows("SELECT status FROM orders WHERE order_id = '" + id + "' ORDER BY id"),
                  (std::vector<Row>{{S("WORKING")}, {S("FILLED")}}));
    }
}

TEST(OrdersDbPath, SitsBesideTheConfigurationFile) {
    EXPECT_EQ(orders_db_path_beside("/home/u/.config/velmora/config.toml"),
              "/home/u/.config/velmora/orders.db");
}

}  // namespace
}  // namespace velmora::gui
