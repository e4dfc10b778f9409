#include "ibkr/stream/session_orders.hpp"

#include <gtest/gtest.h>

namespace velmora::ibkr::stream {
namespace {

tws::OpenOrder open_order(std::int32_t id, std::string account) {
    tws::OpenOrder o;
    o.order_id = id;
    o.contract.symbol = "AAPL";
    o.action = "BUY";
    o.total_quantity = 10.0;
    o.order_type = "LMT";
    o.limit_price = 1.5;
    o.tif = "DAY";
    o.account = std::move(account);
    o.status = "Submitted";
    return o;
}

tws::OrderStatus status(std::int32_t id, std::string text, double filled = 0.0) {
    tws::OrderStatus s;
    s.order_id = id;
    s.status = std::move(text);
    s.filled = filled;
    s.remaining = 10.0 - filled;
    s.avg_fill_price = filled > 0.0 ? 1.5 : 0.0;
    return s;
}

std::vector<std::string> ids(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& o : orders) {
        out.push_back(o.order_id.value_or("?"));
    }
    return out;
}

TEST(IbkrSessionOrders, EveryOrderOfTheAccountInEachList) {
    SessionOrders orders({{open_order(1, "DU1"), std::nullopt},
                          {open_order(2, "DU2"), std::nullopt},
                          {open_order(3, "DU1"), status(3, "PreSubmitted")}});
    EXPECT_EQ(ids(orders.orders_of("DU1")), (std::vector<std::string>{"1", "3"}));
    EXPECT_EQ(orders.orders_of("DU1")[1].status, "PENDING");

    orders.on_open_order(open_order(4, "DU1"));
    EXPECT_TRUE(orders.on_status(status(1, "Filled", 10.0)));
    const std::vector<Order> du1 = orders.orders_of("DU1");
    EXPECT_EQ(ids(du1), (std::vector<std::string>{"1", "3", "4"}));
    EXPECT_EQ(du1[0].status, "FILLED");
    EXPECT_EQ(du1[0].filled_quantity, 10.0);
    EXPECT_EQ(ids(orders.orders_of("DU2")), (std::vector<std::string>{"2"}));
    EXPECT_TRUE(orders.orders_of("DU3").empty());
}

TEST(IbkrSessionOrders, StatusBeforeItsOpenOrderIsUsedAfterwards) {
    SessionOrders orders;
    EXPECT_FALSE(orders.on_status(status(5, "Filled", 10.0)));
    EXPECT_TRUE(orders.orders_of("DU1").empty());
    orders.on_open_order(open_order(5, "DU1"));
    EXPECT_EQ(orders.orders_of("DU1").at(0).status, "FILLED");
    EXPECT_EQ(orders.orders_of("DU1").at(0).average_price, 1.5);
}

TEST(IbkrSessionOrders, NewerStatusReplacesOlderAndOpenOrderKeepsPlace) {
    SessionOrders orders;
    orders.on_open_order(open_order(5, "DU1"));
    orders.on_open_order(open_order(6, "DU1"));
    EXPECT_TRUE(orders.on_status(status(5, "Submitted")));
    EXPECT_TRUE(orders.on_status(status(5, "Cancelled")));
    tws::OpenOrder changed = open_order(5, "DU1");
    changed.total_quantity = 20.0;
    orders.on_open_order(changed);
    const std::vector<Order> du1 = orders.orders_of("DU1");
    EXPECT_EQ(ids(du1), (std::vector<std::string>{"5", "6"}));
    EXPECT_EQ(du1[0].status, "CANCELLED");
    EXPECT_EQ(du1[0].quantity, 20.0);
    EXPECT_EQ(orders.symbol_of(5), "AAPL");
    EXPECT_EQ(orders.symbol_of(9), std::nullopt);
}

TEST(IbkrSessionOrders, RejectionReasonStaysWithItsOrder) {
    SessionOrders orders;
    // The gateway may refuse an order before it has sent the order itself.
    EXPECT_FALSE(orders.on_rejection(8, "Order rejected - reason: no permissions"));
    orders.on_open_order(open_order(8, "DU1"));
    EXPECT_EQ(orders.orders_of("DU1").at(0).reject_reason,
              "Order rejected - reason: no permissions");
    orders.on_open_order(open_order(9, "DU1"));
    EXPECT_TRUE(orders.on_rejection(9, "price out of range"));
    EXPECT_TRUE(orders.on_status(status(9, "Inactive")));
    const std::vector<Order> du1 = orders.orders_of("DU1");
    EXPECT_EQ(du1.at(1).reject_reason, "price out of range");
    EXPECT_EQ(du1.at(1).status, "REJECTED");
    EXPECT_EQ(du1.at(0).reject_reason, "Order rejected - reason: no permissions");
}

}  // namespace
}  // namespace velmora::ibkr::stream
