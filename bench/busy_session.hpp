// A busy trading session for the page and live benchmarks: orders mostly filled, a fifth still
// working, the later ones closing what the earlier ones opened (so the profit matching has real
// work), positions long and short, and quotes. Builds any state record with the page's members
// (AppState, or the page tests' SessionState). Pure.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "types/records.hpp"

namespace velmora::bench {

// Pads to at least three digits, so 7 gives S007. Orders, positions and quotes all take their
// symbol from here, which is what ties them together; the live benchmark's order bar also spells
// out S000.
inline std::string symbol_of(int index) {
    return fmt::format("S{:03}", index);
}

inline std::string time_of(int index) {
    // Orders are 20 seconds apart from 09:30:00: index 100 is 36200 seconds, so 10:03:20.
    const int seconds = 9 * 3600 + 30 * 60 + index * 20;
    return fmt::format("2024-01-15T{:02}:{:02}:{:02}Z", seconds / 3600, seconds / 60 % 60,
                       seconds % 60);
}

inline Order order_number(int index, int symbols) {
    const bool working = index % 5 == 4;
    const bool opening = index < 600;
    Order order{
        .account = "A1",
        .order_id = std::to_string(index),
        .order_type = index % 3 == 0 ? "MARKET" : "LIMIT",
        .instrument = symbol_of(index % symbols),
        .status = working ? "WORKING" : (index % 7 == 0 ? "CANCELED" : "FILLED"),
        .side = (index % 2 == 0) == opening ? "BUY" : "SELL",
        .legs = std::vector<OrderLeg>{OrderLeg{.position_effect = opening ? "OPENING" : "CLOSING"}},
        .transaction_time = time_of(index),
        .order_chain_id = "C" + std::to_string(index),
        .quantity = 100.0,
        .limit_price = 10.0 + index % 50,
    };
    // Working takes precedence over canceled, so order 14 has no fill. Order 7 is canceled after a
    // partial fill of 40 at 17.25.
    if (!working) {
        order.average_price = 10.0 + index % 50 + 0.25;
        order.filled_quantity = index % 7 == 0 ? 40.0 : 100.0;
    }
    return order;
}

// The live stream dereferences the bid to shift it, so it must stay set.
inline PriceQuote quote_of(int index) {
    const double mid = 10.0 + index % 50;
    return PriceQuote{
        .symbol = symbol_of(index), .bid = mid - 0.01, .ask = mid + 0.01, .last = mid};
}

template <class State>
State busy_session(int orders, int positions, int prices) {
    const Account current{
        .id = "A1", .account_code = "ACC-1", .paper_money = true, .currency = "USD"};
    State state;
    state.current_account = current;
    state.accounts = {current, Account{.id = "A2", .account_code = "ACC-2"}};
    state.metrics = AccountMetrics{.open_pl = -120.5,
                                   .equity = 250000.0,
                                   .initial_margin = 12000.0,
                                   .stock_buying_power = 90000.0,
                                   .day_closed_pl = 310.25};
    for (int i = 0; i < positions; ++i) {
        state.positions.push_back(
            Position{.position_key = PositionKey{.instrument_id = std::to_string(i),
                                                 .position_code = "P" + std::to_string(i)},
                     .quantity = i % 2 == 0 ? 100.0 : -50.0,
                     .cost = 1000.0 + i,
                     .cost_basis = 10.0 + i % 50,
                     .symbol = symbol_of(i)});
    }
    for (int i = 0; i < orders; ++i) {
        // At least one symbol, since order_number takes the index modulo this count. The live
        // stream applies the same floor, so its resent orders keep their symbols.
        state.orders.push_back(order_number(i, std::max(positions, 1)));
    }
    for (int i = 0; i < prices; ++i) {
        state.prices[symbol_of(i)] = quote_of(i);
    }
    return state;
}

}  // namespace velmora::bench
