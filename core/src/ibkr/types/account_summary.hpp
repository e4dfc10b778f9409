// The account figures of one account out of the rows of a TWS account summary. The summary
// request covers every account of the login, so the rows of the other accounts are skipped here.
// Pure; one thread at a time per object.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "types/account.hpp"

namespace velmora::ibkr::types {

// The tags the account summary asks for, in the order they are sent. The last one asks for the
// ledger rows of every currency, which carry "UnrealizedPnL" and "RealizedPnL".
inline constexpr std::array<std::string_view, 30> kAccountSummaryTags{
    "AccountType",
    "NetLiquidation",
    "TotalCashValue",
    "SettledCash",
    "AccruedCash",
    "BuyingPower",
    "EquityWithLoanValue",
    "PreviousEquityWithLoanValue",
    "GrossPositionValue",
    "RegTEquity",
    "RegTMargin",
    "SMA",
    "InitMarginReq",
    "MaintMarginReq",
    "AvailableFunds",
    "ExcessLiquidity",
    "Cushion",
    "FullInitMarginReq",
    "FullMaintMarginReq",
    "FullAvailableFunds",
    "FullExcessLiquidity",
    "LookAheadNextChange",
    "LookAheadInitMarginReq",
    "LookAheadMaintMarginReq",
    "LookAheadAvailableFunds",
    "LookAheadExcessLiquidity",
    "HighestSeverity",
    "DayTradesRemaining",
    "Leverage",
    "$LEDGER:ALL",
};

// The group every summary request names: all accounts of the login.
inline constexpr std::string_view kAccountSummaryGroup = "All";

// The tags as the request carries them: one comma-separated text.
std::string account_summary_tag_list();

// The number a summary value stands for, when the whole text is one ("1000.5", "-3"); none for
// an empty text, a word or a number followed by anything.
std::optional<double> summary_number(std::string_view value);

class AccountSummaryFigures {
  public:
    explicit AccountSummaryFigures(std::string account) : account_(std::move(account)) {}

    // Takes one row: kept when it belongs to the account and its value is a number. A tag seen
    // again replaces the earlier value, so of the per-currency ledger rows the last one counts.
    void add_row(std::string_view account, std::string_view tag, std::string_view value);

    // The figures of the rows kept; none when no row was kept. Tags without a field of
    // AccountMetrics ("Cushion") still count as kept rows.
    std::optional<AccountMetrics> metrics() const;

  private:
    std::optional<double> figure(std::string_view tag) const;

    std::string account_;
    std::map<std::string, double, std::less<>> figures_;
};

}  // namespace velmora::ibkr::types
