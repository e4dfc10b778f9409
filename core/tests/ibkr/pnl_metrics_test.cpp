/*
 * Checks how a profit-and-loss update is laid over an optional account summary, and what a notice
 * code means for its order. The update decides the open, day-closed and day-net figures, while the
 * summary supplies only balances and margins. Each case compares whole AccountMetrics values, so a
 * field carried over by mistake fails as surely as a wrong number.
 */
#include "ibkr/types/pnl_metrics.hpp"

#include <gtest/gtest.h>

#include "ibkr/types/notice_codes.hpp"

namespace velmora::ibkr::types {
namespace {

// Values 1 to 8 must survive the merge; those from 90 up must not, so one of them in a result
// shows that a summary field leaked through.
AccountMetrics full_summary() {
    AccountMetrics s;
    s.available_funds = 1.0;
    s.open_pl = 90.0;
    s.equity = 3.0;
    s.initial_margin = 4.0;
    s.maintenance_margin = 5.0;
    s.net_liquidation = 6.0;
    s.cash_without_loan = 7.0;
    s.stock_buying_power = 8.0;
    s.settled_funds = 91.0;
    s.day_closed_pl = 92.0;
    s.day_net_pl = 93.0;
    s.day_open_pl = 94.0;
    return s;
}

// Leaves settled_funds and day_open_pl unset even with a summary. The arguments run open, closed,
// net, unlike the rows' PnlFigures, which run net, open, closed: {-1250.5, 3400.25, 812.0} pairs
// with expected(3400.25, 812.0, -1250.5, true).
AccountMetrics expected(std::optional<double> open_pl, double day_closed_pl, double day_net_pl,
                        bool with_summary) {
    AccountMetrics m;
    if (with_summary) {
        m.available_funds = 1.0;
        m.equity = 3.0;
        m.initial_margin = 4.0;
        m.maintenance_margin = 5.0;
        m.net_liquidation = 6.0;
        m.cash_without_loan = 7.0;
        m.stock_buying_power = 8.0;
    }
    m.open_pl = open_pl;
    m.day_closed_pl = day_closed_pl;
    m.day_net_pl = day_net_pl;
    return m;
}

TEST(IbkrPnlMetrics, Table) {
    const struct {
        const char* name;
        PnlFigures update;
        bool with_summary;
        AccountMetrics metrics;
    } cases[] = {
        {"every value and a summary",
         {-1250.5, 3400.25, 812.0},
         true,
         expected(3400.25, 812.0, -1250.5, true)},
        {"no unrealized value",
         {10.0, std::nullopt, 2.0},
         true,
         expected(std::nullopt, 2.0, 10.0, true)},
        {"no realized value reads as nothing closed",
         {10.0, 5.0, std::nullopt},
         true,
         expected(5.0, 0.0, 10.0, true)},
        {"no summary", {10.0, 5.0, 2.0}, false, expected(5.0, 2.0, 10.0, false)},
        {"no summary, no unrealized, no realized",
         {10.0, std::nullopt, std::nullopt},
         false,
         expected(std::nullopt, 0.0, 10.0, false)},
    };
    for (const auto& c : cases) {
        const std::optional<AccountMetrics> summary =
            c.with_summary ? std::optional(full_summary()) : std::nullopt;
        EXPECT_EQ(pnl_metrics(c.update, summary), c.metrics) << c.name;
    }
}

// Codes 2099 and 2200 are failures while 2100 and 2199 are informational, which pins both edges of
// that band.
TEST(IbkrNoticeCodes, WhatANoticeMeansForItsOrder) {
    const struct {
        OrderNotice kind;
        std::vector<int> codes;
    } cases[] = {
        {OrderNotice::OrderFailure, {201, 103, 110, 200, 321, 2099, 2200}},
        {OrderNotice::CancelConfirmed, {202}},
        {OrderNotice::CancelRefused, {10147, 10148, 161, 135}},
        {OrderNotice::Informational, {399, 404, 10311, 2100, 2104, 2109, 2137, 2199}},
    };
    for (const auto& c : cases) {
        for (int code : c.codes) {
            EXPECT_EQ(classify_order_notice(code), c.kind) << code;
        }
    }
}

}  // namespace
}  // namespace velmora::ibkr::types
