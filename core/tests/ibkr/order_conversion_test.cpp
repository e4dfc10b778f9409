/*
 * Checks how the gateway's order and position records are converted into Order and Position.
 * Helpers build a valid record, and each table row changes only what its case is about. The order
 * table derives its expected values from a converted base order, so it builds on the first test,
 * which spells out that order field by field. The position table also covers the rows that must
 * yield no position.
 */
#include "ibkr/types/order.hpp"

#include <gtest/gtest.h>

#include "ibkr/types/position.hpp"

namespace velmora::ibkr::types {
namespace {

// The base order of the tests: LMT converts to LIMIT and PreSubmitted to PENDING, and its id
// matches the one in order_status.
tws::OpenOrder limit_buy() {
    tws::OpenOrder o;
    o.order_id = 7;
    o.contract.symbol = "AAPL";
    o.contract.con_id = 265598;
    o.action = "BUY";
    o.total_quantity = 100.0;
    o.order_type = "LMT";
    o.limit_price = 185.5;
    o.tif = "DAY";
    o.account = "DU1234567";
    o.status = "PreSubmitted";
    return o;
}

tws::OrderStatus order_status(std::string status, double filled, double remaining, double average) {
    tws::OrderStatus s;
    s.order_id = 7;
    s.status = std::move(status);
    s.filled = filled;
    s.remaining = remaining;
    s.avg_fill_price = average;
    return s;
}

// Contract and average cost are fixed, so a case varies only the account and the size; a missing
// size is possible too.
tws::PositionRow row(std::string account, std::optional<double> size) {
    tws::PositionRow r;
    r.account = std::move(account);
    r.contract.con_id = 265598;
    r.contract.symbol = "AAPL";
    r.position = size;
    r.avg_cost = 25.5;
    return r;
}

TEST(IbkrOrderConversion, OpenOrderWithoutStatus) {
    Order expected;
    // With no status record the filled, remaining and average values stay at their defaults. Both
    // the order id and the chain id come from id 7, and the tif fills two fields.
    expected.account = "DU1234567";
    expected.order_id = "7";
    expected.order_chain_id = "7";
    expected.instrument = "AAPL";
    expected.side = "BUY";
    expected.order_type = "LIMIT";
    expected.tif = "DAY";
    expected.time_in_force = "DAY";
    expected.status = "PENDING";
    expected.quantity = 100.0;
    expected.limit_price = 185.5;
    EXPECT_EQ(order_from_ibkr(limit_buy(), nullptr), expected);
}

TEST(IbkrOrderConversion, FieldsTable) {
    const tws::OrderStatus filled = order_status("Filled", 100.0, 0.0, 185.49);
    const tws::OrderStatus unfilled = order_status("Submitted", 0.0, 100.0, 0.0);
    // A null status means that there is no status record. expect is a plain function pointer, so
    // its lambdas cannot capture anything; each edits its own copy of the base.
    const struct {
        const char* name;
        tws::OpenOrder open_order;
        const tws::OrderStatus* status;
        Order (*expect)(Order);
    } cases[] = {
        {"a status record gives status and quantities", limit_buy(), &filled,
         [](Order o) {
             // The status record overrides the open order's own status, which is still
             // PreSubmitted here.
             o.status = "FILLED";
             o.filled_quantity = 100.0;
             o.remaining_quantity = 0.0;
             o.average_price = 185.49;
             return o;
         }},
        {"an average price of 0 is absent", limit_buy(), &unfilled,
         [](Order o) {
             // A filled quantity of 0.0 is a real value and stays present, while an average price
             // of 0.0 is left out.
             o.status = "WORKING";
             o.filled_quantity = 0.0;
             o.remaining_quantity = 100.0;
             return o;
         }},
        {"SSHORT sells; STP LMT; FOK shows as DAY",
         [] {
             tws::OpenOrder r = limit_buy();
             r.action = "SSHORT";
             r.order_type = "STP LMT";
             r.tif = "FOK";
             return r;
         }(),
         nullptr,
         [](Order o) {
             o.side = "SELL";
             o.order_type = "STOP_LIMIT";
             return o;
         }},
        {"a market order has no limit price, whatever the wire carries; GTC stays",
         [] {
             tws::OpenOrder r = limit_buy();
             r.order_type = "MKT";
             r.limit_price = 0.0;
             r.tif = "GTC";
             return r;
         }(),
         nullptr,
         [](Order o) {
             o.order_type = "MARKET";
             o.limit_price.reset();
             o.tif = "GTC";
             o.time_in_force = "GTC";
             return o;
         }},
        {"a stop order has no limit price either",
         [] {
             tws::OpenOrder r = limit_buy();
             r.order_type = "STP";
             r.limit_price = 0.0;
             r.aux_price = 180.0;
             return r;
         }(),
         nullptr,
         [](Order o) {
             o.order_type = "STOP";
             // Takes away the base's 185.5, because the 0.0 in the record must not turn into a
             // limit price of zero.
             o.limit_price.reset();
             return o;
         }},
        {"a negative id keeps its sign; an empty account stays present",
         [] {
             tws::OpenOrder r = limit_buy();
             r.order_id = -12;
             r.account = "";
             r.status = "Inactive";
             return r;
         }(),
         nullptr,
         [](Order o) {
             // Both ids must keep the minus sign, and "Inactive" is shown as REJECTED.
             o.order_id = "-12";
             o.order_chain_id = "-12";
             o.account = "";
             o.status = "REJECTED";
             return o;
         }},
    };
    const Order base = order_from_ibkr(limit_buy(), nullptr);
    for (const auto& c : cases) {
        EXPECT_EQ(order_from_ibkr(c.open_order, c.status), c.expect(base)) << c.name;
    }
}

TEST(IbkrPositionConversion, RowsTable) {
    Position short_position;
    // The uid joins the account and the contract id. The quantity keeps its sign but the cost does
    // not: -100 at 25.5 gives 2550, and the 0.5 below gives 12.75. cost_basis stays the price per
    // unit.
    short_position.uid = "DU1-265598";
    short_position.account_id = "DU1";
    short_position.position_key = PositionKey{"265598", "AAPL"};
    short_position.quantity = -100.0;
    short_position.cost = 2550.0;
    short_position.cost_basis = 25.5;
    short_position.symbol = "AAPL";
    Position long_position = short_position;
    long_position.quantity = 0.5;
    long_position.cost = 12.75;

    // No expected value means that the row must be skipped: its size is missing or zero, where
    // -0.0 equals 0.0, or its account differs. Accounts are compared whole, so DU12 does not pass
    // for DU1.
    const struct {
        const char* name;
        tws::PositionRow row;
        std::optional<Position> expected;
    } cases[] = {
        {"short position", row("DU1", -100.0), short_position},
        {"fractional long position", row("DU1", 0.5), long_position},
        {"size 0 is closed", row("DU1", 0.0), std::nullopt},
        {"size -0.0 is closed", row("DU1", -0.0), std::nullopt},
        {"no size", row("DU1", std::nullopt), std::nullopt},
        {"another account's row", row("DU2", -100.0), std::nullopt},
        {"an account that only begins alike", row("DU12", -100.0), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(position_from_ibkr(c.row, "DU1"), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace velmora::ibkr::types
