/*
 * Merges a P&L update with an optional account summary into one AccountMetrics, starting from an
 * empty record so that nothing is carried over unless it is named here.
 */
#include "ibkr/types/pnl_metrics.hpp"

namespace velmora::ibkr::types {

AccountMetrics pnl_metrics(const PnlFigures& update, const std::optional<AccountMetrics>& summary) {
    AccountMetrics metrics;
    if (summary) {
        // A summary field that is not copied in this block keeps its default in the result.
        metrics.available_funds = summary->available_funds;
        metrics.equity = summary->equity;
        metrics.initial_margin = summary->initial_margin;
        metrics.maintenance_margin = summary->maintenance_margin;
        metrics.net_liquidation = summary->net_liquidation;
        metrics.cash_without_loan = summary->cash_without_loan;
        metrics.stock_buying_power = summary->stock_buying_power;
    }
    metrics.open_pl = update.unrealized;
    metrics.day_closed_pl = update.realized.value_or(0.0);
    metrics.day_net_pl = update.daily;
    return metrics;
}

}  // namespace velmora::ibkr::types
