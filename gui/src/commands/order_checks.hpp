// The last line of defence before an order leaves, for every broker: a quantity or price the
// order bar does not show (a typed 1e19, NaN, a computed price at or below zero) is refused here
// whatever the page let through. Pure; any thread.
#pragma once

#include <expected>
#include <string>

#include "broker/broker_handle.hpp"

namespace velmora::gui::commands {

// The largest quantity an order may carry; far above any order a trader types on purpose, and
// small enough that every broker reads it exactly.
inline constexpr double kMaxOrderQuantity = 10'000'000.0;

// Nothing when the order may be sent: a finite quantity above zero and at most
// kMaxOrderQuantity; a limit price for LIMIT and STOP_LIMIT orders and a stop price for
// STOP_LIMIT and STOP_MARKET orders; and a price and stop price, where given, finite and above
// zero. Otherwise the text that tells the trader which value was refused or is missing.
std::expected<void, std::string> check_order(const OrderRequest& order);

}  // namespace velmora::gui::commands
