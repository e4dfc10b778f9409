// The order log's queue without threads or a database: the writer's memory of each order's
// latest row, and the channel's whole-list takes and its coalescing at the bound.
#include "order_log/order_backlog.hpp"

#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "order_log/log_channel.hpp"
#include "support/stderr_capture.hpp"

namespace velmora::gui {
namespace {

Order order(std::optional<std::string> id, std::optional<std::string> status = "WORKING") {
    Order o;
    o.order_id = std::move(id);
    o.status = std::move(status);
    return o;
}

// What glibc's heap holds; none where a sanitizer's allocator stands in for it.
std::size_t heap_in_use() {
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// The held rows, oldest first, as "order id:status" texts.
std::vector<std::string> held(const OrderBacklog& backlog) {
    std::vector<std::string> texts;
    for (const HeldRow& each : backlog.held()) {
        texts.push_back(each.row.order_id.value_or("-") + ":" + each.row.status.value_or("-"));
    }
    return texts;
}

// The lists a take answers, as "order id:status" texts, one text per list.
std::vector<std::string> lists_of(const LogChannel::Taken& taken) {
    std::vector<std::string> texts;
    for (const LogEvent::Orders& list : taken.lists) {
        std::string text;
        for (const Order& o : list.orders) {
            text +=
                (text.empty() ? "" : " ") + o.order_id.value_or("-") + ":" + o.status.value_or("-");
        }
        texts.push_back(text);
    }
    return texts;
}

LogChannel::Taken take_all(LogChannel& channel) {
    return channel.take(LogChannel::Clock::now(), SIZE_MAX);
}

TEST(OrderBacklog, HoldsOnlyWhatChangedSinceTheOrdersLatestRowHeldOrWritten) {
    OrderBacklog backlog;
    backlog.add("D1", std::vector{order("A"), order("B"), order("A")});
    backlog.add("D1", std::vector{order("A"), order("B", "FILLED"), order(std::nullopt)});
    EXPECT_EQ(held(backlog),
              (std::vector<std::string>{"A:WORKING", "B:WORKING", "B:FILLED", "-:WORKING"}));
    backlog.drop_written();
    EXPECT_TRUE(backlog.empty());

    // Written rows count as much as held ones.
    backlog.add("D1", std::vector{order("A"), order("B", "FILLED"), order(std::nullopt)});
    backlog.add("D2", std::vector{order("A")});
    EXPECT_EQ(held(backlog), (std::vector<std::string>{"-:WORKING", "A:WORKING"}));

    // A row that could not be written is held again when the order is next seen.
    backlog.forget("B");
    backlog.add("D1", std::vector{order("B", "FILLED")});
    EXPECT_EQ(held(backlog), (std::vector<std::string>{"-:WORKING", "A:WORKING", "B:FILLED"}));
    EXPECT_EQ(backlog.rows(), 3u);
}

// An Interactive Brokers order as the session hands it on: its order id, its identity as the
// chain id, and the figures of its latest status (none in an open-orders answer).
Order ib_order(std::string id, std::string key, std::optional<double> filled = std::nullopt,
               std::optional<double> remaining = std::nullopt) {
    Order o = order(std::move(id));
    o.order_chain_id = std::move(key);
    o.quantity = 100.0;
    o.filled_quantity = filled;
    o.remaining_quantity = remaining;
    return o;
}

TEST(OrderBacklog, OrdersSharingAnIdAreKeptApartAndAFigureKnownOnOneSideIsNoChange) {
    OrderBacklog backlog;
    // Two clients' order 101 and two orders entered in TWS (id 0) of 100 each, as a refresh
    // lists them.
    const auto listed = [](std::optional<double> filled, std::optional<double> remaining) {
        return std::vector{ib_order("101", "perm:1", filled, remaining),
                           ib_order("101", "perm:2", filled, remaining),
                           ib_order("0", "perm:3", filled, remaining),
                           ib_order("0", "perm:4", filled, remaining)};
    };
    backlog.add("D1", listed(std::nullopt, std::nullopt));
    EXPECT_EQ(backlog.rows(), 4u);
    // Their statuses, a refresh again, and the statuses again: nothing new.
    backlog.add("D1", listed(0.0, 100.0));
    backlog.add("D1", listed(std::nullopt, std::nullopt));
    backlog.add("D1", listed(0.0, 100.0));
    EXPECT_EQ(backlog.rows(), 4u);

    // A figure that differs is a change, of that order only.
    backlog.add("D1", std::vector{ib_order("101", "perm:2", 40.0, 60.0)});
    backlog.add("D1", listed(std::nullopt, std::nullopt));
    EXPECT_EQ(backlog.rows(), 5u);
    backlog.add("D1", std::vector{ib_order("101", "perm:2", 0.0, 100.0)});
    EXPECT_EQ(backlog.rows(), 6u);
    // A first fill where the latest row had no figures is one too.
    backlog.add("D1", std::vector{ib_order("0", "perm:3", 30.0, 70.0)});
    EXPECT_EQ(backlog.rows(), 7u);
}

TEST(OrderBacklog, RowsTakenElsewhereAreForgottenAndKeptRowsGoFirst) {
    OrderBacklog backlog;
    backlog.add("D1", std::vector{order("A", "FILLED")});
    EXPECT_EQ(backlog.take_all().size(), 1u);
    // Not written here, so not remembered as written: seen again, it is held again.
    backlog.add("D1", std::vector{order("A", "FILLED")});

    backlog.add_kept({order_row("D1", order("K", "CANCELED"))});
    EXPECT_EQ(held(backlog), (std::vector<std::string>{"K:CANCELED", "A:FILLED"}));
    EXPECT_EQ(backlog.kept_rows(), 1u);
}

TEST(LogChannel, ATakeAnswersWholeListsUpToItsRowsAndAtLeastOne) {
    struct Case {
        std::size_t max_rows;
        std::size_t lists;
    };
    for (const Case c : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{6, 3}, Case{100, 3}}) {
        LogChannel channel(100);
        channel.send({"D1", {order("1"), order("2"), order("3")}});
        channel.send({"D1", {order("4"), order("5")}});
        channel.send({"D1", {order("6")}});
        EXPECT_EQ(channel.take(std::nullopt, c.max_rows).lists.size(), c.lists) << c.max_rows;
    }
}

TEST(LogChannel, PastItsBoundOnlyEachOrdersNewestRowIsKeptHoweverManyOrdersThereAre) {
    const test_support::StderrCapture lines;
    LogChannel channel(6);
    channel.send({"D1", {order("A", "1"), order("B", "1"), order("C", "1")}});
    channel.send({"D1", {order("A", "2"), order("B", "2"), order("C", "2")}});
    EXPECT_EQ(channel.rows_waiting(), 6u);
    channel.send({"D1", {order("A", "3"), order(std::nullopt)}});
    // The newest row of each order stays in its own list; rows without an id all stay.
    const LogChannel::Taken first = take_all(channel);
    EXPECT_EQ(lists_of(first), (std::vector<std::string>{"B:2 C:2", "A:3 -:WORKING"}));
    EXPECT_EQ(lines.lines(),
              std::vector<std::string>{
                  "[order-logger] queue reached 6 rows while writing lagged: 4 rows of orders with "
                  "a newer row queued were let go, each order's newest row is kept"});

    // More orders than the bound: each one's newest row is kept, and none is let go.
    std::vector<Order> fills;
    std::vector<Order> closes;
    for (int i = 0; i < 12; ++i) {
        fills.push_back(order(std::to_string(i), "FILLED"));
        closes.push_back(order(std::to_string(i), "CLOSED"));
    }
    closes.push_back(order("12", "CLOSED"));
    channel.send({"D1", fills});
    channel.send({"D1", closes});
    const LogChannel::Taken second = take_all(channel);
    // The queue was emptied in between: this time it filled up again, and says so again.
    ASSERT_EQ(lines.lines().size(), 2u);
    EXPECT_NE(lines.lines()[1].find(": 12 rows of orders"), std::string::npos) << lines.lines()[1];
    ASSERT_EQ(second.lists.size(), 1u);
    EXPECT_EQ(second.lists[0].orders, closes);
}

TEST(LogChannel, AfterTheShutdownListsAreRefusedAndTheWriterIsToldOnceAllIsTaken) {
    LogChannel channel(100);
    EXPECT_TRUE(channel.send({"D1", {order("1")}}));
    channel.shut_down();
    EXPECT_FALSE(channel.send({"D1", {order("2")}}));
    const LogChannel::Taken taken = take_all(channel);
    EXPECT_EQ(lists_of(taken), std::vector<std::string>{"1:WORKING"});
    EXPECT_TRUE(taken.ending);
}

// Once a large account's rows are written, the writer keeps what it needs to know each order
// again, about one text of it: not the room the rows took, nor the slack of texts built piece by
// piece.
TEST(OrderBacklog, AfterTheWriteOfALargeListItKeepsAboutOneTextOfEachOrder) {
    std::vector<Order> orders;
    std::size_t texts = 0;
    for (int i = 0; i < 5000; ++i) {
        Order o = order("order-" + std::to_string(i), "FILLED");
        o.order_chain_id = "chain-" + std::to_string(i);
        o.instrument = "SYMBOL" + std::to_string(i % 50);
        o.transaction_time = "2024-01-15T09:30:00Z";
        o.quantity = 100.0;
        texts += json::to_json_text(o).size();
        orders.push_back(std::move(o));
    }
    const std::size_t before = heap_in_use();
    OrderBacklog backlog;
    backlog.add("A1", orders);  // a copy, gone by the time it returns, as the queue's is
    if (heap_in_use() == before) {
        GTEST_SKIP() << "the heap is not glibc's here";
    }
    backlog.drop_written();
    // Each order's key and entry beside its text.
    const std::size_t per_order = 256;
    EXPECT_LE(heap_in_use() - before, texts + 5000 * per_order);
}

}  // namespace
}  // namespace velmora::gui
