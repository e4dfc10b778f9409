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
    backlog.forget("B");
    backlog.add("D1", std::vector{order("B", "FILLED")});
    EXPECT_EQ(queued(backlog), (std::vector<std::string>{"-:WORKING", "A:WORKING", "B:FILLED"}));
    EXPECT_EQ(backlog.rows(), 3u);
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
