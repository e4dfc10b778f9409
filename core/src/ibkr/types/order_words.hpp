// The words of TWS orders turned into the broker-neutral words of Order: the status, the side,
// the order type and the time in force. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace velmora::ibkr::types {

// The core status word of a TWS order status ("Submitted" -> "WORKING"); a status without a
// core word of its own is answered upper-cased ("PendingCancel" -> "PENDINGCANCEL").
std::string normalize_order_status(std::string_view status);

// "BUY" for the action "BUY"; "SELL" for every other action ("SELL", "SSHORT", "SLONG").
std::string side_from_action(std::string_view action);

// "MKT" -> "MARKET", "LMT" -> "LIMIT", "STP" -> "STOP", "STP LMT" -> "STOP_LIMIT"; any other
// order type (a trailing stop, say) keeps its TWS text.
std::string order_type_from_ibkr(std::string_view order_type);

// False for the TWS order types that carry no limit price: market (MKT, MOC, MIT) and stop
// (STP, TRAIL) orders. True for every other type (LMT, "STP LMT", LOC, REL ...).
bool has_limit_price(std::string_view order_type);

// "GTC", "IOC" and "GTD" as they are; every other time in force is shown as "DAY".
std::string time_in_force_from_ibkr(std::string_view time_in_force);

}  // namespace velmora::ibkr::types
