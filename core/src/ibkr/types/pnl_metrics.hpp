// The account figures of one profit-and-loss update: the day's P&L from the update, the balances
// and margins from the account summary fetched for it. Pure; any thread.
#pragma once

#include <optional>

#include "types/account.hpp"

namespace velmora::ibkr::types {

// One P&L update as the gateway sends it; a value the gateway left unset is absent.
struct PnlFigures {
    std::optional<double> daily;
    std::optional<double> unrealized;
    std::optional<double> realized;
};

// open_pl, day_closed_pl and day_net_pl come from the update (a missing realized P&L reads as
// 0.0: nothing closed yet today); the balances and margins from `summary`, absent without one.
// The summary's own P&L figures are not used: the update is newer.
AccountMetrics pnl_metrics(const PnlFigures& update, const std::optional<AccountMetrics>& summary);

}  // namespace velmora::ibkr::types
