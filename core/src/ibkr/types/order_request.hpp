// The application's order request turned into what the TWS client sends: a US stock contract
// and a plain market or limit order. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "broker/broker_handle.hpp"
#include "error.hpp"
#include "ibkr/tws/records.hpp"

namespace velmora::ibkr::types {

// The symbol as typed (no trimming, no case change) on SMART in USD.
tws::Contract stock_contract(std::string_view symbol);

// The order of `request` without its account: BUY only for exactly "BUY", MKT for "MARKET"
// (a price given with it is dropped), LMT for "LIMIT" with its price, GTC or IOC only for
// exactly those texts, else DAY. The stop price, position effect and instrument id are not
// used. Error::Config "Unsupported order type: {}" for any other type and "Limit price required
// for LIMIT orders" for a LIMIT without a price.
Result<tws::Order> order_from_request(const OrderRequest& request);

// An order id text as a 32-bit signed decimal: an optional '+' or '-' and at least one digit,
// nothing else; none for any other text or a value out of range.
std::optional<std::int32_t> order_id_from_text(std::string_view text);

}  // namespace velmora::ibkr::types
