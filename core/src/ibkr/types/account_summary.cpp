/*
 * Reduces the rows of a summary answer to the figures of one account. add_row() files each number
 * under its tag, and metrics() then looks up the tags that have a field in AccountMetrics. A
 * figure whose tag never came with a number stays absent rather than becoming 0.
 */
#include "ibkr/types/account_summary.hpp"

#include <charconv>

namespace velmora::ibkr::types {

std::string account_summary_tag_list() {
    std::string list;
    for (std::string_view tag : kAccountSummaryTags) {
        if (!list.empty()) {
            list += ',';
        }
        list += tag;
    }
    return list;
}

std::optional<double> summary_number(std::string_view value) {
    // from_chars reads no leading '+', which a number text may carry.
    if (value.size() > 1 && value.front() == '+' && value[1] != '-' && value[1] != '+') {
        // Drops one plus only: "+5" reads as 5, while "+-5", "++5" and a lone "+" keep theirs and
        // are refused.
        value.remove_prefix(1);
    }
    double number = 0.0;
    const char* end = value.data() + value.size();
    const auto [stop, failure] = std::from_chars(value.data(), end, number);
    // The second test refuses trailing text: "12 USD" stops at the space, short of the end.
    if (failure != std::errc{} || stop != end) {
        return std::nullopt;
    }
    return number;
}

void AccountSummaryFigures::add_row(std::string_view account, std::string_view tag,
                                    std::string_view value) {
    if (account != account_) {
        return;
    }
    if (const std::optional<double> number = summary_number(value)) {
        // A later row whose value is no number never gets here, so the earlier figure stays.
        figures_.insert_or_assign(std::string(tag), *number);
    }
}

std::optional<double> AccountSummaryFigures::figure(std::string_view tag) const {
    const auto found = figures_.find(tag);
    if (found == figures_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<AccountMetrics> AccountSummaryFigures::metrics() const {
    if (figures_.empty()) {
        return std::nullopt;
    }
    AccountMetrics metrics;
    metrics.available_funds = figure("AvailableFunds");
    metrics.open_pl = figure("UnrealizedPnL");
    metrics.equity = figure("EquityWithLoanValue");
    metrics.initial_margin = figure("InitMarginReq");
    metrics.maintenance_margin = figure("MaintMarginReq");
    metrics.net_liquidation = figure("NetLiquidation");
    metrics.cash_without_loan = figure("TotalCashValue");
    metrics.stock_buying_power = figure("BuyingPower");
    metrics.day_closed_pl = figure("RealizedPnL");
    return metrics;
}

}  // namespace velmora::ibkr::types
