#include "ibkr/stream/session_orders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace velmora::ibkr::stream {
namespace {

constexpr std::int32_t kOwn = 2001;

tws::OpenOrder open_order(std::int32_t id, std::string account, std::int32_t client = kOwn,
                          std::int64_t perm = 0) {
    tws::OpenOrder o;
    o.order_id = id;
    o.client_id = client;
    o.perm_id = perm;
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

tws::OrderStatus status(std::int32_t id, std::string text, double filled = 0.0,
                        std::int32_t client = kOwn, std::int64_t perm = 0) {
    tws::OrderStatus s;
    s.order_id = id;
    s.client_id = client;
    s.perm_id = perm;
    s.status = std::move(text);
    s.filled = filled;
    s.remaining = 10.0 - filled;
    s.avg_fill_price = filled > 0.0 ? 1.5 : 0.0;
    return s;
}

tws::Notice notice(std::int32_t id, int code, std::string text) {
    return {.id = id, .code = code, .message = std::move(text)};
}

std::vector<std::string> ids(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& o : orders) {
        out.push_back(o.order_id.value_or("?"));
    }
    return out;
}

std::vector<std::string> keys(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& o : orders) {
        out.push_back(o.order_chain_id.value_or("?"));
    }
    return out;
}

TEST(IbkrSessionOrders, EveryOrderOfTheAccountInEachList) {
    SessionOrders orders(kOwn, {},
                         {{open_order(1, "DU1"), std::nullopt},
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
    SessionOrders orders(kOwn);
    EXPECT_FALSE(orders.on_status(status(5, "Filled", 10.0)));
    EXPECT_TRUE(orders.orders_of("DU1").empty());
    orders.on_open_order(open_order(5, "DU1"));
    EXPECT_EQ(orders.orders_of("DU1").at(0).status, "FILLED");
    EXPECT_EQ(orders.orders_of("DU1").at(0).average_price, 1.5);
}

TEST(IbkrSessionOrders, NewerStatusReplacesOlderAndOpenOrderKeepsPlace) {
    SessionOrders orders(kOwn);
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
}

TEST(IbkrSessionOrders, EachOrderIsKeptByItsPermanentIdElseByClientAndOrderId) {
    SessionOrders orders(kOwn);
    orders.on_open_order(open_order(7, "DU1"));             // ours, no permanent id yet
    orders.on_open_order(open_order(7, "DU1", kOwn, 500));  // ... which the gateway now gives,
                                                            // its key staying the first
    orders.on_open_order(open_order(7, "DU1", 17, 600));    // another client's order 7
    orders.on_open_order(open_order(9, "DU1", 18));         // another client's, no permanent id
    for (std::int64_t perm : {701, 702, 703}) {
        orders.on_open_order(open_order(0, "DU1", 0, perm));  // entered in TWS: all id 0
    }
    EXPECT_EQ(keys(orders.orders_of("DU1")),
              (std::vector<std::string>{"client:2001:order:7", "client:17:order:7",
                                        "client:18:order:9", "perm:701", "perm:702", "perm:703"}));

    // Each status goes to its own order: by permanent id, else by client and order id.
    EXPECT_TRUE(orders.on_status(status(0, "Filled", 10.0, 0, 702)));
    EXPECT_TRUE(orders.on_status(status(7, "PreSubmitted", 0.0, 17)));
    EXPECT_TRUE(orders.on_status(status(7, "Cancelled", 0.0, kOwn, 500)));
    std::vector<std::string> statuses;
    for (const Order& o : orders.orders_of("DU1")) {
        statuses.push_back(o.status.value_or("?"));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"CANCELLED", "PENDING", "WORKING", "WORKING",
                                                  "FILLED", "WORKING"}));
}

// An order whose permanent id came late, as a later fetch of the open orders (a refresh, the
// connect after a restart under another client id) meets it for the first time, with its
// permanent id: the same key as the session that saw it without one.
TEST(IbkrSessionOrders, AnOrderKeepsItsKeyWhenItsPermanentIdComesLater) {
    SessionOrders stream(kOwn);
    stream.on_open_order(open_order(101, "DU1"));
    stream.on_status(status(101, "Submitted", 0.0, kOwn, 1376327501));
    stream.on_open_order(open_order(101, "DU1", kOwn, 1376327501));
    for (const std::int32_t later_client : {kOwn, kOwn + 1}) {
        SessionOrders fetched(later_client, {},
                              {{open_order(101, "DU1", kOwn, 1376327501),
                                status(101, "Submitted", 0.0, kOwn, 1376327501)}});
        EXPECT_EQ(keys(fetched.orders_of("DU1")), keys(stream.orders_of("DU1"))) << later_client;
    }
    EXPECT_EQ(keys(stream.orders_of("DU1")), std::vector<std::string>{"client:2001:order:101"});
}

std::vector<std::string> changed_ids(SessionOrders& orders) {
    std::vector<std::string> out;
    for (const OrderChange& change : orders.take_changes()) {
        out.push_back(change.order.order_id.value_or("?"));
    }
    return out;
}

std::vector<std::string> statuses_of(const std::vector<Order>& orders) {
    std::vector<std::string> out;
    for (const Order& o : orders) {
        out.push_back(o.status.value_or("?") + (o.final_status == true ? " (final)" : ""));
    }
    return out;
}

// A complete open-orders answer ended: what it listed is open, and an order shown working that it
// left out ended without a word, until the gateway says more of it.
TEST(IbkrSessionOrders, AnOrderShownWorkingThatACompleteAnswerLeftOutIsNotOpen) {
    SessionOrders orders(kOwn);
    orders.on_open_order(open_order(1, "DU1"));
    orders.on_open_order(open_order(2, "DU1"));
    orders.on_open_order(open_order(3, "DU2", 17, 900));  // another client's, another account
    orders.on_open_order(open_order(4, "DU1"));
    orders.on_status(status(4, "Filled", 10.0));
    orders.on_open_order(open_order(5, "DU1", 18));
    orders.on_status(status(5, "PendingCancel", 0.0, 18));
    (void)orders.take_changes();

    // Listed: order 1 by its ids, order 3 by its permanent id alone.
    orders.on_open_orders_listed({{{kOwn, 1, 0}, {0, 0, 900}}});
    const std::string not_open = "Not open (ended while the link was down) (final)";
    EXPECT_EQ(statuses_of(orders.orders_of("DU1")),
              (std::vector<std::string>{"WORKING", not_open, "FILLED", not_open}));
    EXPECT_EQ(statuses_of(orders.orders_of("DU2")), std::vector<std::string>{"WORKING"});
    const std::vector<OrderChange> changes = orders.take_changes();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].order.order_id, "2");
    EXPECT_TRUE(changes[0].ended);
    EXPECT_EQ(changes[1].order.order_id, "5");

    // The same answer again changes nothing; the gateway's next word on an order replaces it.
    orders.on_open_orders_listed({{{kOwn, 1, 0}, {17, 3, 900}}});
    EXPECT_TRUE(changed_ids(orders).empty());
    orders.on_status(status(2, "Filled", 10.0));
    EXPECT_EQ(statuses_of(orders.orders_of("DU1")),
              (std::vector<std::string>{"WORKING", "FILLED", "FILLED", not_open}));
}

// The orders this client sent, as the handle remembers them.
PlacedLookup placed(std::map<std::int32_t, types::PlacedOrder> sent) {
    return [sent = std::move(sent)](std::int32_t id) -> std::optional<types::PlacedOrder> {
        const auto found = sent.find(id);
        return found == sent.end() ? std::nullopt : std::optional(found->second);
    };
}

types::PlacedOrder market_sell(std::int32_t id) {
    return {id, "MSFT",
            tws::Order{.action = "SELL",
                       .total_quantity = 3,
                       .order_type = "MKT",
                       .tif = "GTC",
                       .account = "DU1"}};
}

TEST(IbkrSessionOrders, AnOrderRefusedBeforeItsOpenOrderIsShownRejected) {
    SessionOrders orders(
        kOwn, placed({{532, market_sell(532)}, {533, market_sell(533)}, {534, market_sell(534)}}));
    const std::string reason = "Order rejected - reason: no such symbol";
    const NoticeEffect effect = orders.on_notice(notice(532, 201, reason));
    EXPECT_EQ(effect.rejection,
              (broker_event::OrderRejection{"client:2001:order:532", "MSFT", reason}));
    EXPECT_EQ(effect.account, "DU1");
    EXPECT_TRUE(effect.list_changed);
    Order rejected{.account = "DU1",
                   .order_id = "532",
                   .order_type = "MARKET",
                   .instrument = "MSFT",
                   .status = "REJECTED",
                   .side = "SELL",
                   .tif = "GTC",
                   .order_chain_id = "client:2001:order:532",
                   .quantity = 3.0,
                   .reject_reason = reason,
                   .time_in_force = "GTC"};
    EXPECT_EQ(orders.orders_of("DU1"), std::vector{rejected});

    // A dead status shows the order too; a working one waits for the open order.
    EXPECT_TRUE(orders.on_status(status(533, "Inactive")));
    EXPECT_FALSE(orders.on_status(status(534, "Submitted")));
    EXPECT_EQ(ids(orders.orders_of("DU1")), (std::vector<std::string>{"532", "533"}));
    EXPECT_EQ(orders.orders_of("DU1")[1].reject_reason, std::nullopt);

    // The open order that follows keeps the row and the reason.
    tws::OpenOrder late = open_order(532, "DU1", kOwn, 900);
    late.status = "Inactive";
    orders.on_open_order(late);
    EXPECT_EQ(ids(orders.orders_of("DU1")), (std::vector<std::string>{"532", "533"}));
    EXPECT_EQ(orders.orders_of("DU1")[0].reject_reason, reason);
    EXPECT_EQ(orders.orders_of("DU1")[0].status, "REJECTED");
}

TEST(IbkrSessionOrders, AReasonForAnOrderNotYetKnownWaitsForIt) {
    SessionOrders orders(kOwn);
    EXPECT_EQ(orders.on_notice(notice(8, 201, "no permissions")).rejection, std::nullopt);
    orders.on_open_order(open_order(8, "DU1"));
    EXPECT_EQ(orders.orders_of("DU1").at(0).reject_reason, "no permissions");
    orders.on_open_order(open_order(9, "DU1"));
    const NoticeEffect effect = orders.on_notice(notice(9, 110, "price out of range"));
    EXPECT_EQ(effect.rejection,
              (broker_event::OrderRejection{"client:2001:order:9", "AAPL", "price out of range"}));
    EXPECT_FALSE(effect.list_changed);
    EXPECT_TRUE(orders.on_status(status(9, "Inactive")));
    const std::vector<Order> du1 = orders.orders_of("DU1");
    EXPECT_EQ(du1.at(1).reject_reason, "price out of range");
    EXPECT_EQ(du1.at(1).status, "REJECTED");
}

TEST(IbkrSessionOrders, ACancelConfirmationCancelsAndACancelRefusalChangesNothing) {
    SessionOrders orders(kOwn);
    orders.on_open_order(open_order(5, "DU1"));
    orders.on_open_order(open_order(6, "DU1"));
    orders.on_status(status(6, "Filled", 10.0));
    for (int code : {10147, 10148, 161, 135}) {
        EXPECT_EQ(orders.on_notice(notice(6, code, "cannot be cancelled, state: Filled")),
                  NoticeEffect{})
            << code;
    }
    const NoticeEffect cancelled = orders.on_notice(notice(5, 202, "Order Canceled - reason:"));
    EXPECT_TRUE(cancelled.list_changed);
    EXPECT_EQ(cancelled.rejection, std::nullopt);
    // A late status from before the cancel does not bring the order back.
    orders.on_status(status(5, "PendingCancel"));
    const std::vector<Order> du1 = orders.orders_of("DU1");
    EXPECT_EQ(du1.at(0).status, "CANCELLED");
    EXPECT_EQ(du1.at(1).status, "FILLED");
    EXPECT_EQ(du1.at(1).reject_reason, std::nullopt);
    // A notice for another client's order id concerns an order of ours, which is not known.
    EXPECT_EQ(orders.on_notice(notice(77, 202, "Order Canceled - reason:")), NoticeEffect{});
}

TEST(IbkrSessionOrders, EachChangeIsHandedOnOnceAndARepeatIsNoChange) {
    SessionOrders orders(kOwn, {}, {{open_order(1, "DU1"), std::nullopt}});
    // The open orders the state starts from are no change; the gateway's repeat of them neither.
    orders.on_open_order(open_order(1, "DU1"));
    EXPECT_TRUE(changed_ids(orders).empty());

    orders.on_open_order(open_order(2, "DU2"));
    orders.on_status(status(1, "Submitted", 4.0));
    orders.on_status(status(2, "Filled", 10.0));
    orders.on_status(status(1, "Filled", 10.0));
    EXPECT_EQ(changed_ids(orders), (std::vector<std::string>{"2", "1"}));
    EXPECT_TRUE(changed_ids(orders).empty());
    orders.on_status(status(1, "Filled", 10.0));
    EXPECT_TRUE(changed_ids(orders).empty());
}

TEST(IbkrSessionOrders, OnlyTheLatestEndedOrdersAreKept) {
    constexpr std::size_t kKeptEnded = 3;
    SessionOrders orders(kOwn, {}, {}, kKeptEnded);
    for (int id = 1; id <= 10; ++id) {
        orders.on_open_order(open_order(id, "DU1"));
    }
    for (int id = 1; id <= 6; ++id) {
        orders.on_status(status(id, "Filled", 10.0));
    }
    // Order 2 comes back to life before the ended ones are let go: it stays.
    orders.on_status(status(2, "Submitted", 10.0));
    const std::vector<OrderChange> changes = orders.take_changes();
    EXPECT_EQ(changes.size(), 10u);
    EXPECT_EQ(ids(orders.orders_of("DU1")),
              (std::vector<std::string>{"2", "4", "5", "6", "7", "8", "9", "10"}));
    EXPECT_EQ(orders.kept(), 8u);
    // A late message for an order let go of shows it again under the same key.
    orders.on_open_order(open_order(1, "DU1", kOwn, 0));
    const std::vector<OrderChange> late = orders.take_changes();
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].order.order_chain_id, "client:2001:order:1");
    EXPECT_EQ(orders.kept(), 9u);
}

}  // namespace
}  // namespace velmora::ibkr::stream
