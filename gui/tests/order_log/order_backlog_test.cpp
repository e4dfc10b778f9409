#include "order_log/order_backlog.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::gui {
namespace {

Order order(std::optional<std::string> id, std::optional<std::string> status = "WORKING") {
    Order o;
    o.order_id = std::move(id);
    o.status = std::move(status);
    return o;
}

// The queued rows, oldest first, as "order id:status" texts.
std::vector<std::string> queued(const OrderBacklog& backlog) {
    std::vector<std::string> texts;
    const std::size_t lists = backlog.lists_within(SIZE_MAX);
    for (std::size_t i = 0; i < lists; ++i) {
        for (const OrderRow& row : backlog.list(i)) {
            texts.push_back(row.order_id.value_or("-") + ":" + row.status.value_or("-"));
        }
    }
    return texts;
}

TEST(OrderBacklog, QueuesOnlyWhatChangedSinceTheOrdersLatestRowQueuedOrWritten) {
    OrderBacklog backlog;
    backlog.add("D1", std::vector{order("A"), order("B"), order("A")});
    backlog.add("D1", std::vector{order("A"), order("B", "FILLED"), order(std::nullopt)});
    backlog.drop_written(backlog.lists_within(SIZE_MAX));
    EXPECT_TRUE(backlog.empty());

    // Written rows count as much as queued ones.
    backlog.add("D1", std::vector{order("A"), order("B", "FILLED"), order(std::nullopt)});
    backlog.add("D2", std::vector{order("A")});
    EXPECT_EQ(queued(backlog), (std::vector<std::string>{"-:WORKING", "A:WORKING"}));

    // A row that could not be written is queued again when the order is next seen.
    backlog.forget(order_row("D1", order("B")));
    backlog.add("D1", std::vector{order("B", "FILLED")});
    EXPECT_EQ(queued(backlog), (std::vector<std::string>{"-:WORKING", "A:WORKING", "B:FILLED"}));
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

TEST(OrderBacklog, ATransactionTakesWholeListsUpToItsRowsAndAtLeastOne) {
    OrderBacklog backlog;
    backlog.add("D1", std::vector{order("1"), order("2"), order("3")});
    backlog.add("D1", std::vector{order("4"), order("5")});
    backlog.add("D1", std::vector{order("6")});
    struct Case {
        std::size_t max_rows;
        std::size_t lists;
    };
    for (const Case c : {Case{1, 1}, Case{4, 1}, Case{5, 2}, Case{6, 3}, Case{100, 3}}) {
        EXPECT_EQ(backlog.lists_within(c.max_rows), c.lists) << c.max_rows;
    }
}

TEST(OrderBacklog, PastItsBoundItKeepsEachOrdersLatestRowThenTheNewestUpToHalfTheBound) {
    OrderBacklog backlog({.rows = 6, .remembered_orders = 100});
    EXPECT_EQ(backlog.add("D1", std::vector{order("A", "1"), order("B", "1"), order("C", "1")})
                  .superseded,
              0u);
    backlog.add("D1", std::vector{order("A", "2"), order("B", "2"), order("C", "2")});
    const Coalesced first = backlog.add("D1", std::vector{order("A", "3")});
    EXPECT_EQ(first.superseded, 4u);
    EXPECT_EQ(first.oldest, 0u);
    EXPECT_EQ(queued(backlog), (std::vector<std::string>{"B:2", "C:2", "A:3"}));

    backlog.add("D1", std::vector{order("D"), order("E"), order("F"), order("G")});
    EXPECT_EQ(queued(backlog), (std::vector<std::string>{"E:WORKING", "F:WORKING", "G:WORKING"}));
}

}  // namespace
}  // namespace velmora::gui
